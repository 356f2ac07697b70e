// callerfile.h -- for transcript.cpp alone: the rules for the files a
// door's caller may name (callerfile.cpp).
#ifndef KELD_CALLERFILE_H
#define KELD_CALLERFILE_H

namespace keld {

// The reason a caller may not write to `name`, nullptr when none of the
// name rules, nor the files this run was given, forbids it.
const char *caller_name_refused(const char *name);
// Whether the file open at fd is empty or begins as a transcript block
// does: a search block's header line, or a reading's book name and its
// first "chapter:verse " line.
bool holds_transcript(int fd);

}  // namespace keld

#endif
