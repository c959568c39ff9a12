/* The command file's parser: words split at blanks, the operation's
 * shape looked up in one table. */
#include "scene.h"

#include <string.h>

/* Each operation's words after its keyword: 'n' a number, 'f' a name,
 * 'k' the form keyword of ARC. */
struct shape {
  const char* keyword;
  int op;
  /* The string's length is the exact number of words after the keyword, and scene_parse walks it
     in step with them. An entry may hold at most two 'f' and ten 'n', the sizes of name and number
     in struct scene_command. */
  const char* words;
};

static const struct shape shapes[] = {
    {"WIDTH", SCENE_WIDTH, "n"},      {"PAL", SCENE_PAL, "f"},
    {"FILL", SCENE_FILL, "nnnnnnnn"}, {"PUT", SCENE_PUT, "fnnn"},
    {"MASK", SCENE_MASK, "fnnn"},     {"FAST", SCENE_FAST, "fnnn"},
    {"ARC", SCENE_ARC, "ffnnnk"},     {"COPY", SCENE_COPY, "nnnnnnnnnn"},
    {"RGB", SCENE_RGB, "nnnn"},       {"ROT", SCENE_ROT, "nnn"},
    {"SHOW", SCENE_SHOW, "n"},
};

/* COPY, the longest shape, takes eleven words with its keyword. One word too many there still
   splits, and is then refused by the count check in scene_parse. */
#define MAX_WORDS 12
#define WORD_BYTES 80

static int is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

static char upper(char c) {
  return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

static int same_word(const char* word, const char* keyword) {
  /* Lower case in the file matches, but the keyword passed in must be in capitals. The end of the
     keyword differs from any further letter, so the loop cannot run past it. */
  while (*word != '\0' && upper(*word) == *keyword) {
    ++word;
    ++keyword;
  }
  return *word == '\0' && *keyword == '\0';
}

static int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (base == 16 && upper(c) >= 'A' && upper(c) <= 'F')
    value = upper(c) - 'A' + 10;
  return value < base ? value : -1;
}

/* A number, modulo 65,536; false when the word is none. */
static int number_of(const char* word, unsigned short* value) {
  int negative = *word == '-';
  int base = 10;
  unsigned short result = 0;
  if (negative) ++word;
  if (word[0] == '0' && upper(word[1]) == 'X') {
    base = 16;
    word += 2;
  }
  /* A bare "-" or "0x" has no digits left here and is refused. */
  if (*word == '\0') return 0;
  for (; *word != '\0'; ++word) {
    int digit = digit_value(*word, base);
    if (digit < 0) return 0;
    /* The cast after each digit keeps the value modulo 65,536: 70000 goes 7, 70, 700, 7000 and
       ends as 4464. A minus then gives the complement, so -1 is stored as 65535. */
    result = (unsigned short)(result * base + digit);
  }
  *value = (unsigned short)(negative ? 0u - result : result);
  return 1;
}

/* Splits the line before its comment into words; their count, or -1
 * when there are too many or one is too long. */
static int split(const char* line, char words[MAX_WORDS][WORD_BYTES]) {
  int count = 0;
  while (*line != '\0' && *line != '#' && *line != ';') {
    int length = 0;
    if (is_blank(*line)) {
      ++line;
      continue;
    }
    if (count == MAX_WORDS) return -1;
    /* A comment sign ends a word even without a blank before it, so a file name cannot contain "#"
       or ";". */
    while (*line != '\0' && *line != '#' && *line != ';' && !is_blank(*line)) {
      if (length == WORD_BYTES - 1) return -1;
      words[count][length++] = *line++;
    }
    words[count++][length] = '\0';
  }
  return count;
}

static int refuse(char* problem, const char* reason, const char* word) {
  unsigned length;
  strcpy(problem, reason);
  if (word == NULL) return 1;
  strcat(problem, ": ");
  length = (unsigned)strlen(problem);
  /* Words are at most 79 characters; the problem holds 120 bytes. */
  memcpy(problem + length, word, strlen(word) < 60 ? strlen(word) + 1 : 60);
  problem[length + 60] = '\0';
  return 1;
}

static int form_of(const char* word) {
  if (same_word(word, "PUT")) return SCENE_PUT;
  if (same_word(word, "MASK")) return SCENE_MASK;
  if (same_word(word, "FAST")) return SCENE_FAST;
  return -1;
}

int scene_parse(const char* line, int seenDrawing,
                struct scene_command* command, char* problem) {
  static char words[MAX_WORDS][WORD_BYTES];
  const struct shape* shape = NULL;
  int count = split(line, words);
  int i, names = 0, numbers = 0;
  /* Set before any check, so a refused or blank line leaves SCENE_NONE; the real operation is
     stored once all words have been converted. Names and numbers may already be partly filled by
     then. */
  command->op = SCENE_NONE;
  if (count < 0) return refuse(problem, "line too long", NULL);
  if (count == 0) return 0;
  for (i = 0; i < (int)(sizeof shapes / sizeof shapes[0]); ++i)
    if (same_word(words[0], shapes[i].keyword)) shape = &shapes[i];
  if (shape == NULL) return refuse(problem, "unknown operation", words[0]);
  if ((int)strlen(shape->words) != count - 1)
    return refuse(problem, "wrong number of values for", shape->keyword);
  if (shape->op == SCENE_WIDTH && seenDrawing)
    return refuse(problem, "WIDTH must come first", NULL);
  for (i = 1; i < count; ++i) {
    char kind = shape->words[i - 1];
    if (kind == 'f') {
      /* A word is at most 79 characters and its end, which fits the 80 bytes of SCENE_NAME. Names
         and numbers are packed separately, in the order they stand on the line. */
      strcpy(command->name[names++], words[i]);
    } else if (kind == 'k') {
      command->form = form_of(words[i]);
      if (command->form < 0)
        return refuse(problem, "not PUT, MASK or FAST", words[i]);
    } else if (!number_of(words[i], &command->number[numbers++])) {
      return refuse(problem, "not a number", words[i]);
    }
  }
  command->op = shape->op;
  return 0;
}

int scene_signed(unsigned short value) {
  /* The sum is done in long because 0x10000 does not fit a 16-bit int: 0xFFFF becomes 65535 -
     65536 = -1. */
  return value < 0x8000u ? (int)value : (int)((long)value - 0x10000L);
}
