// Archives as the viewers open them, and how they name what they read.
#include <cerrno>

#include "tool_files.h"
#include "view.h"

namespace view {

bool endsInAnyCase(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  std::string tail = name.substr(name.size() - ending.size());
  tolower(tail.data());
  return tail == ending;
}

std::string archiveFileName(const std::string& name) {
  return qubLib::archiveFileName(name.c_str(), archiveEnding);
}

OpenedArchive openArchive(const std::string& name) {
  std::string given = name;
  OpenedArchive opened;
  opened.archive = std::make_unique<qubLib>(
      given.data(), qubLib::creation::never, archiveEnding);
  if (opened.archive->missing()) {
    opened.status = qub::Status::sourceUnreadable;
    opened.error = ENOENT;
  } else if (!opened.archive->opened()) {
    opened.status = qub::Status::sourceUnreadable;
    opened.error = opened.archive->lastError();
  } else if (opened.archive->damaged()) {
    opened.status = qub::Status::damagedArchive;
  }
  if (opened.status != qub::Status::done) opened.archive.reset();
  return opened;
}

std::string problemOf(const OpenedArchive& opened) {
  if (opened.status == qub::Status::sourceUnreadable)
    return tool::cannotBeRead(opened.error);
  if (opened.status != qub::Status::done) return qub::describe(opened.status);
  return "";
}

std::string subjectOf(const std::string& name, const std::string& archiveFile) {
  if (!archiveFile.empty()) return name + " in " + archiveFile;
  return isStandardInput(name) ? "standard input" : name;
}

}  // namespace view
