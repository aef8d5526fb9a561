// Reads an export line back the way sh would, without running anything:
// the words of the line, or an empty list when the line would need a
// command substitution or fails to parse.
#ifndef EXPORT_WORDS_H
#define EXPORT_WORDS_H

#include <wordexp.h>

#include <string>
#include <vector>

namespace cmdtest {

inline std::vector<std::string> shellWords(const std::string &line)
{
    wordexp_t words;
    std::vector<std::string> out;
    if (wordexp(line.c_str(), &words, WRDE_NOCMD | WRDE_UNDEF) != 0)
        return out;
    for (size_t i = 0; i < words.we_wordc; i++)
        out.push_back(words.we_wordv[i]);
    wordfree(&words);
    return out;
}

} // namespace cmdtest

#endif
