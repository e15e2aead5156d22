#pragma once
// Helpers shared by the files of the core library.
#include "vm.h"

namespace movie::avm2::lib {

inline Value arg(Args a, std::size_t i) { return i < a.size() ? a[i] : Value(); }
inline QString str(const char* s) { return QString::fromLatin1(s); }
// The elements of an Array or Vector `self`, or a type error.
std::vector<Value>& elems(Vm& vm, const Value& self);
// Sorts with a comparator that may be inconsistent or throw (a merge sort, never out of range).
void mergeSort(std::vector<Value>& v, const std::function<bool(const Value&, const Value&)>& less);

}  // namespace movie::avm2::lib
