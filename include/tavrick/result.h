// How the libraries and tools above the core report failure: a value, or
// the Failure that stands in its place. A Failure is the core's Status, a
// detail text and the subject a tool names; its line, for a person, is
// formed by message() alone.
#ifndef TAVRICK_RESULT_H
#define TAVRICK_RESULT_H

#include <tavrick/qubstatus.h>

#include <string>
#include <utility>
#include <variant>

namespace qub {

struct Failure {
  Status status = Status::badData;
  // What the status alone does not say (the system's reason for a file that
  // did not open, the values the data hold); may be empty.
  std::string detail{};
  // The file, member or option it concerns, where the one who reports it
  // names one (a tool); empty in what the libraries give.
  std::string subject{};
};

// One line, no trailing line feed, meant to follow the subject: the status's
// text and ": detail" when there is a detail; for a status about what the
// data hold or a refused request (badData and those after it), the detail
// alone, which says it in full.
std::string message(const Failure& failure);

// "SUBJECT: MESSAGE", or the message alone without a subject.
std::string messageWithSubject(const Failure& failure);

// The failure, naming what it concerns.
Failure concerning(std::string subject, Failure failure);

// Status::sourceUnreadable with the system's reason for the errno of a file
// that did not open or read; one that is no regular file (a device, pipe or
// folder, which the file layer refuses with EINVAL) is said so.
Failure unreadableFile(int error);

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
  const Failure& failure() const { return std::get<1>(state_); }
  std::string message() const { return qub::message(failure()); }

 private:
  std::variant<T, Failure> state_;
};

// The result of an operation that has nothing to give back but success.
struct Done {};
using Outcome = Result<Done>;

}  // namespace qub

#endif
