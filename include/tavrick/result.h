// How the libraries above the core report failure: a value, or the Failure
// that stands in its place.
#ifndef TAVRICK_RESULT_H
#define TAVRICK_RESULT_H

#include <string>
#include <utility>
#include <variant>

namespace qub {

// Why an operation failed: one line, no trailing line feed.
struct Failure {
  std::string reason;
};

// A value, or the Failure that stands in its place.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Failure failure) : state_(std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // Only when !ok().
  const std::string& reason() const { return std::get<1>(state_).reason; }

 private:
  std::variant<T, Failure> state_;
};

// The result of an operation that has nothing to give back but success.
struct Done {};
using Outcome = Result<Done>;

}  // namespace qub

#endif
