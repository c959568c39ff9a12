// The one line a failure is told by: the status's text and its detail, or
// the detail alone where it says what the data hold, and the subject in
// front.
#include <gtest/gtest.h>
#include <tavrick/result.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using qub::Failure;
using qub::Status;

TEST(FailureMessage, TextThenDetailOrTheDetailAlone) {
  const struct {
    Failure failure;
    std::string message;
  } cases[] = {
      {{Status::damagedArchive}, "damaged archive"},
      {{Status::writeFailed, "No space left on device"},
       "cannot be written: No space left on device"},
      {{Status::outOfMemory, ""}, "needs more memory than can be had"},
      // What the data hold says it in full.
      {{Status::badData, "is not a PNG picture (no PNG signature)"},
       "is not a PNG picture (no PNG signature)"},
      {{Status::partialAlpha, "has a pixel of partial alpha 9 at (1, 2)"},
       "has a pixel of partial alpha 9 at (1, 2)"},
      {{Status::refused, "no picture named"}, "no picture named"},
      // Without a detail, the status's own words.
      {{Status::tooManyColours},
       "has more opaque colours than a palette takes besides the "
       "transparent 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(qub::message(c.failure), c.message);
    EXPECT_EQ(qub::messageWithSubject(c.failure), c.message);
    EXPECT_EQ(qub::messageWithSubject(qub::concerning("game.qar", c.failure)),
              "game.qar: " + c.message);
  }
}

TEST(FailureMessage, UnreadableFilesSayTheSystemsReason) {
  EXPECT_EQ(qub::message(qub::unreadableFile(ENOENT)),
            std::string("cannot be read: ") + std::strerror(ENOENT));
  // The file layer's refusal of a device, pipe or folder.
  EXPECT_EQ(qub::message(qub::unreadableFile(EINVAL)),
            "cannot be read: not a regular file");
  EXPECT_EQ(qub::unreadableFile(EACCES).status, Status::sourceUnreadable);
}

}  // namespace
