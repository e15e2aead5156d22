// Opening a playlist of 100,000 entries in the playlist window and showing it, against
// reading the same file line by line with the standard library; then removing a scattered
// selection of half the entries. Prints the times and their ratios (goal for opening: at
// most 3); asserts no time, since machines differ.
#include <QApplication>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "forms/frmPl.h"
#include "vcl/application.h"
#include "vcl/dialogs_seam.h"

namespace {

constexpr int kEntries = 100000;
constexpr int kRounds = 5;

double BestMilliseconds(const std::function<void()>& prepare, const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

std::string WritePlaylist(const QTemporaryDir& dir) {
  const std::string path = dir.path().toStdString() + "/big.vlp";
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < kEntries; ++i) {
    out << "/home/user/Мультфильмы/Сезон " << (i / 1000) << "/серия " << i << ".swf\r\n";
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  vcl::TApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) {
    std::fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  const std::string file = WritePlaylist(dir);

  std::size_t lines = 0;
  const double baseline = BestMilliseconds([] {},
                                           [&] {
                                             std::ifstream in(file, std::ios::binary);
                                             std::vector<std::string> entries;
                                             std::string line;
                                             while (std::getline(in, line)) {
                                               if (!line.empty() && line.back() == '\r') line.pop_back();
                                               entries.push_back(line);
                                             }
                                             lines = entries.size();
                                           });

  TfrmList window;
  vcl::ScopedFileDialogHandler answer([&](vcl::FileDialogRequest& r) {
    r.files = {file};
    return true;
  });
  const double playlist = BestMilliseconds(
      [&] {
        window.Hide();
        window.lst->Items().Clear();
        QApplication::processEvents();
      },
      [&] {
        window.ToolButton5Click(&window);
        window.Show();
        QApplication::processEvents();
        window.lst->viewport()->repaint();
      });

  const int shown = window.lst->Count();

  // Removing a scattered selection (every other entry) of the same list, for comparison
  // with the same filtering of a std::vector.
  std::vector<std::string> copy;
  const double vectorRemove = BestMilliseconds(
      [&] {
        copy.clear();
        for (int i = 0; i < kEntries; ++i) copy.push_back("entry " + std::to_string(i));
      },
      [&] {
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < copy.size(); ++i)
          if (i % 2 != 0) kept.push_back(std::move(copy[i]));
        copy = std::move(kept);
      });
  const double listRemove = BestMilliseconds(
      [&] {
        window.ToolButton5Click(&window);
        QItemSelection every;  // every other row, selected in one step
        for (int i = 0; i < window.lst->Count(); i += 2) {
          const QModelIndex row = window.lst->model()->index(i, 0);
          every.select(row, row);
        }
        window.lst->selectionModel()->select(every, QItemSelectionModel::Select);
        QApplication::processEvents();
      },
      [&] {
        window.ToolButton6Click(&window);
        QApplication::processEvents();
        window.lst->viewport()->repaint();
      });
  const int left = window.lst->Count();
  std::printf("playlist of %d entries (read back %zu lines, %d in the list)\n", kEntries, lines, shown);
  std::printf("std::getline:         %8.2f ms\n", baseline);
  std::printf("open and show:        %8.2f ms\n", playlist);
  std::printf("ratio:                %8.2f (goal <= 3)\n", playlist / baseline);
  std::printf("remove every other entry: vector %.2f ms, list %.2f ms, ratio %.2f (%d left)\n", vectorRemove,
              listRemove, listRemove / vectorRemove, left);
  return shown == kEntries && lines == static_cast<std::size_t>(kEntries) && left == kEntries / 2 ? 0 : 1;
}
