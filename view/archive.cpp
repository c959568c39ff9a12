// Archives as the viewers open them, and how they name what they read.
#include <cerrno>

#include "view.h"

namespace view {

bool endsInAnyCase(const std::string& name, const std::string& ending) {
  // A name shorter than the ending is refused first, since the subtraction below would wrap
  // around.
  if (name.size() < ending.size()) return false;
  std::string tail = name.substr(name.size() - ending.size());
  // Only the tail is lowered, so `ending` has to arrive in lower case: "GAME.QPL" matches ".qpl"
  // but never ".QPL".
  tolower(tail.data());
  return tail == ending;
}

std::string archiveFileName(const std::string& name) {
  return qubLib::archiveFileName(name.c_str(), archiveEnding);
}

qub::Result<std::unique_ptr<qubLib>> openArchive(const std::string& name) {
  // The copy supplies a mutable char pointer, which the const `name` cannot give.
  std::string given = name;
  auto archive = std::make_unique<qubLib>(given.data(), qubLib::creation::never,
                                          archiveEnding);
  // Asked before opened(), so an absent archive is reported as ENOENT whatever lastError() holds.
  if (archive->missing()) return qub::unreadableFile(ENOENT);
  if (!archive->opened()) return qub::unreadableFile(archive->lastError());
  if (archive->damaged()) return qub::Failure{qub::Status::damagedArchive};
  return archive;
}

std::string subjectOf(const std::string& name, const std::string& archiveFile) {
  if (!archiveFile.empty()) return name + " in " + archiveFile;
  return isStandardInput(name) ? "standard input" : name;
}

}  // namespace view
