/*
 * Builds each exception's wording at construction and stores it in the Exception base, which
 * Message() and what() read.
 */
#include "vcl/exceptions.h"

namespace vcl {

Exception::Exception(std::string message) : message_(std::move(message)) {}

// Index 3 gives "List index out of bounds (3)". The wording is spelled out here, so
// SListIndexError must be changed along with it.
EStringListError::EStringListError(int index)
    : Exception("List index out of bounds (" + std::to_string(index) + ")") {}

EFOpenError::EFOpenError(const std::string& fileName) : Exception("Cannot open file " + fileName) {}

EFCreateError::EFCreateError(const std::string& fileName) : Exception("Cannot create file " + fileName) {}

EReadError::EReadError() : Exception("Stream read error") {}

EWriteError::EWriteError() : Exception("Stream write error") {}

EInvalidOperation::EInvalidOperation() : Exception(SCannotFocus) {}

EOutOfResources::EOutOfResources() : Exception(SInsertLineError) {}

}  // namespace vcl
