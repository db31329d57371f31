#pragma once

#include <ostream>
#include <streambuf>
#include <string>

#include "diskkit/formats/ShownText.hpp"

namespace diskwright {

// What diskwright prints passes through here: names from images and archives reach the terminal
// with their control characters escaped (shownText), whichever command prints them. Lines are
// escaped whole, so a character cut across two writes is still seen.
class ShownOutputBuffer : public std::streambuf {
public:
    explicit ShownOutputBuffer(std::ostream& target) : target_(target) {}
    ~ShownOutputBuffer() override { flushLine(); }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            line_.push_back(traits_type::to_char_type(c));
            if (c == '\n')
                flushLine();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        for (std::streamsize i = 0; i < count; ++i)
            overflow(traits_type::to_int_type(text[i]));
        return count;
    }
    int sync() override {
        flushLine();
        target_.flush();
        return target_ ? 0 : -1;
    }

private:
    void flushLine() {
        if (line_.empty())
            return;
        target_ << DiskKit::shownText(line_);
        line_.clear();
    }

    std::ostream& target_;
    std::string line_;
};

// An output stream over ShownOutputBuffer.
class ShownOutput : public std::ostream {
public:
    explicit ShownOutput(std::ostream& target) : std::ostream(nullptr), buffer_(target) { rdbuf(&buffer_); }
    ~ShownOutput() override { flush(); }

private:
    ShownOutputBuffer buffer_;
};

} // namespace diskwright
