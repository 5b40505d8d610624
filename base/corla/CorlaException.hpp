#pragma once
// The exceptions of the corla layer that the bindings raise.

#include <stdexcept>
#include <string>

#include <boost/assert/source_location.hpp>
#include <boost/throw_exception.hpp>

namespace vantor::corla {

class CorlaException : public std::runtime_error {
 public:
  explicit CorlaException(const std::string& what) : std::runtime_error(what) {}
};

// A wait (registration, reply, publication) ran out of time.
class TimeoutException : public CorlaException {
 public:
  using CorlaException::CorlaException;
};

// An entity used before it was initialised or after it was closed, or of the wrong kind.
class IllegalStateException : public CorlaException {
 public:
  using CorlaException::CorlaException;
};

// A null data entity given where one is required.
class DataEntityNullException : public CorlaException {
 public:
  using CorlaException::CorlaException;
};

// Peers disagree on the data type behind a topic or service.
class HashMismatchException : public CorlaException {
 public:
  using CorlaException::CorlaException;
};

// The remote side failed with an exception it did not declare.
class UnhandledRemoteException : public CorlaException {
 public:
  using CorlaException::CorlaException;
};

// Raises a copy of `e` carrying Boost's exception information (the throw location), so that it can
// be captured by boost::current_exception and rethrown with its exact type from a future's get().
template <class T>
[[noreturn]] void throw_exception(const T& e, const boost::source_location& where = BOOST_CURRENT_LOCATION) {
  boost::throw_exception(e, where);
}

}  // namespace vantor::corla
