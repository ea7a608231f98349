#pragma once
// Every array of the model is obtained here, so that a shortage of memory
// shows as an empty pointer instead of an exception.

#include <cstddef>
#include <memory>
#include <new>

template <class T>
std::unique_ptr<T[]> TryAllocateArray(size_t nCount) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[nCount]);
}
