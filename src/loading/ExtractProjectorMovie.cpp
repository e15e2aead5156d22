#include "loading/ExtractProjectorMovie.h"

#include "loading/projector_scan.h"
#include "vcl/exceptions.h"
#include "win/files.h"
#include "win/mapping.h"
#include "win/program_folder.h"

#include <cstring>

using namespace win;

std::string TempMoviePath(const std::string& projectorPath) {
    const auto slash = projectorPath.rfind('/');
    const std::string name = slash == std::string::npos ? projectorPath : projectorPath.substr(slash + 1);
    return ProgramFilePath("tmp" + name + ".swf");
}

namespace {

FileHandle OpenForMapping(const std::string& path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Copies the movie part of the open projector into the open temporary file. Every mapping
// and view made here is released on return, views before their mappings.
void CopyMovie(const FileHandle& projector, const FileHandle& temp) {
    DWORD sizeHigh = 0;
    const DWORD size = GetFileSize(projector, &sizeHigh);
    // Offsets are 32-bit: a projector of 4 GiB or more is not searched.
    if (size == INVALID_FILE_SIZE || sizeHigh != 0) return;

    // The projector is only read, so it is mapped read-only even though it was opened for
    // writing: nothing here can change it.
    const FileMapping source = CreateFileMappingA(projector, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!source) return;  // an empty file cannot be mapped
    const MappedView sourceView = MapViewOfFile(source, FILE_MAP_READ, 0, 0, 0);
    if (!sourceView) return;

    const auto part = FindMoviePart(sourceView.Data(), sourceView.Size());
    if (!part) return;

    const FileMapping target =
        CreateFileMappingA(temp, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(part->size), nullptr);
    if (!target) return;  // e.g. the disk cannot hold it
    const MappedView targetView = MapViewOfFile(target, FILE_MAP_WRITE, 0, 0, 0);
    if (!targetView) return;
    std::memcpy(targetView.Data(), sourceView.Data() + part->offset, part->size);
}

}  // namespace

void ExtractProjectorMovie(const std::string& projectorPath) {
    const std::string tempPath = TempMoviePath(projectorPath);
    FileHandle projector = OpenForMapping(projectorPath);

    if (GetFileAttributesA(tempPath) != INVALID_FILE_ATTRIBUTES) DeleteFileA(tempPath);  // failure not reported

    {
        FileHandle created =
            CreateFileA(tempPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!created) {
            projector.Close();
            throw vcl::EFCreateError(tempPath);
        }
    }

    FileHandle temp = OpenForMapping(tempPath);
    if (projector && temp) CopyMovie(projector, temp);
    // The projector is released first, then the temporary file.
    projector.Close();
    temp.Close();
}
