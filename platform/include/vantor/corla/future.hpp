#pragma once
// The futures of the corla layer (Boost.Thread with continuations and executors; the project-wide
// settings target fixes the Boost.Thread configuration).

#include <boost/thread/future.hpp>

namespace vantor::corla {

template <class T>
using future = boost::future<T>;

template <class T>
using promise = boost::promise<T>;

}  // namespace vantor::corla
