/*
 * Compresses a byte range into an LH5 bit stream. A greedy search over hash chains replaces
 * repeated text by length and distance, and the resulting tokens are gathered into blocks. Each
 * block is written with its own Huffman tables, made from the frequencies inside it, so a block
 * can be written only once its tokens are complete. The bit writer runs on across blocks and is
 * padded to a full byte only at the end.
 */
#include "diskkit/archives/LH5Encoder.hpp"

#include <algorithm>
#include <array>

namespace DiskKit {

namespace Huffman {

// Package-merge: finds the cheapest prefix code with no length above maxLength. Unused symbols
// keep length 0 and a lone symbol gets 1. The used symbols must number at most 2^maxLength.
// Frequencies {1, 1, 2} with a limit of 2 give lengths {2, 2, 1}.
std::vector<uint8_t> lengthLimitedCodeLengths(const std::vector<uint64_t>& frequencies, int maxLength) {
    std::vector<uint8_t> lengths(frequencies.size(), 0);
    std::vector<int> leaves;
    for (size_t i = 0; i < frequencies.size(); ++i) {
        if (frequencies[i] > 0) {
            leaves.push_back(static_cast<int>(i));
        }
    }
    if (leaves.empty()) {
        return lengths;
    }
    if (leaves.size() == 1) {
        lengths[static_cast<size_t>(leaves[0])] = 1;
        return lengths;
    }
    // Each list item is a leaf (symbol) or a package of two consecutive items of the previous
    // list. Counting the leaves in the taken prefix of every level gives the same lengths as
    // carrying the symbol lists inside the packages.
    struct Item {
        uint64_t weight;
        int symbol; // -1 for a package
    };
    std::vector<std::vector<Item>> levels;
    std::vector<Item> previous;
    for (int level = 0; level < maxLength; ++level) {
        std::vector<Item> list;
        list.reserve(leaves.size() + previous.size() / 2);
        for (int s : leaves) {
            list.push_back({frequencies[static_cast<size_t>(s)], s});
        }
        // An odd item at the end has no partner and is dropped.
        for (size_t i = 0; i + 1 < previous.size(); i += 2) {
            list.push_back({previous[i].weight + previous[i + 1].weight, -1});
        }
        // Being stable, the sort keeps leaves before packages of equal weight and symbols in
        // order, so equal input always gives equal lengths.
        std::stable_sort(list.begin(), list.end(),
                         [](const Item& a, const Item& b) { return a.weight < b.weight; });
        levels.push_back(list);
        previous = std::move(list);
    }
    // A full code over n symbols takes the 2n - 2 cheapest items of the last list.
    size_t take = 2 * (leaves.size() - 1);
    for (size_t level = levels.size(); level-- > 0 && take > 0;) {
        const auto& list = levels[level];
        size_t packages = 0;
        for (size_t i = 0; i < take && i < list.size(); ++i) {
            if (list[i].symbol >= 0) {
                ++lengths[static_cast<size_t>(list[i].symbol)];
            } else {
                ++packages;
            }
        }
        // Each package taken stands for two items of the list before it, and since both lists are
        // sorted these are its first ones.
        take = 2 * packages;
    }
    return lengths;
}

// Codes of one length are consecutive in symbol order, so the lengths alone let a decoder rebuild
// them. Lengths {2, 2, 1} give the codes 10, 11 and 0. No length may exceed 16.
std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
    std::array<uint32_t, 18> count{};
    for (uint8_t len : lengths) {
        ++count[len];
    }
    count[0] = 0;
    std::array<uint32_t, 18> next{};
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        next[len] = code;
        code = (code + count[len]) << 1;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) {
            codes[s] = next[lengths[s]]++;
        }
    }
    return codes;
}

} // namespace Huffman

namespace {

// 256 literals and the 254 match lengths from 3 to 256.
constexpr int kNC = 510;
// A stored distance is at most 8191, which has 13 bits, so bit counts run from 0 to 13.
constexpr int kNP = 14;
// Three symbols for runs of zeros and one for each code length from 1 to 16.
constexpr int kNT = 19;
// Must fit the 16-bit token count at the head of a block.
constexpr size_t kBlockTokens = 16000;
constexpr size_t kWindow = 8192;
constexpr size_t kMaxMatch = 256;
// Bounds the time spent on input with many equal beginnings, at the price of missing a longer
// match further back.
constexpr int kChainLimit = 64;

struct Token {
    // Below 256 a literal byte; from 256 on a match of length c - 253.
    uint16_t c;
    // The distance less one; 0 and unused for a literal.
    uint16_t pos;
};

class BitWriter {
public:
    explicit BitWriter(Bytes& out) : out_(out) {}

    // Appends the low bits of value, highest first. Writing 5 in 3 bits and then 1 in 6 gives the
    // byte 0xA0 and leaves a single 1 bit, which flush turns into 0x80. A width of 0 writes
    // nothing, which the tables with a single symbol rely on.
    void write(uint32_t value, int bits) {
        if (bits <= 0) {
            return;
        }
        // Shifting a 32-bit value by 32 is undefined, so the full width is handled apart.
        value &= bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
        acc_ = (acc_ << bits) | value;
        pending_ += bits;
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.push_back(static_cast<uint8_t>(acc_ >> pending_));
        }
    }

    void flush() {
        if (pending_ > 0) {
            out_.push_back(static_cast<uint8_t>(acc_ << (8 - pending_)));
            pending_ = 0;
        }
    }

private:
    Bytes& out_;
    uint64_t acc_ = 0;
    int pending_ = 0;
};

// The number of bits in pos: 0 gives 0, 1 gives 1, 5 gives 3.
int pSymbol(unsigned pos) {
    int bits = 0;
    while (pos != 0) {
        ++bits;
        pos >>= 1;
    }
    return bits;
}

int usedCount(const std::vector<uint8_t>& lengths) {
    return static_cast<int>(std::count_if(lengths.begin(), lengths.end(), [](uint8_t l) { return l != 0; }));
}

int lastUsed(const std::vector<uint8_t>& lengths) {
    for (int i = static_cast<int>(lengths.size()) - 1; i >= 0; --i) {
        if (lengths[static_cast<size_t>(i)] != 0) {
            return i;
        }
    }
    return -1;
}

// A first group of three ones announces a length above 6. Length 7 is written as 1110 and length
// 16 as twelve ones and a zero.
void writeLengthForm(BitWriter& w, unsigned length) {
    if (length <= 6) {
        w.write(length, 3);
    } else {
        w.write((1u << (length - 3)) - 2, static_cast<int>(length - 3)); // L-4 ones, then a zero
    }
}

void writePTLengths(const std::vector<uint8_t>& lengths, int count, int bits, BitWriter& w) {
    (void)count;
    const int nt = lastUsed(lengths) + 1;
    w.write(static_cast<uint32_t>(nt), bits);
    int i = 0;
    while (i < nt) {
        writeLengthForm(w, lengths[static_cast<size_t>(i)]);
        ++i;
        // After the third length two bits tell how many of the next three are zero and left out.
        // They are written even when that is none, because the decoder expects them there.
        if (i == 3) {
            const int limit = std::min(nt, 6);
            int k = 3;
            while (k < limit && lengths[static_cast<size_t>(k)] == 0) {
                ++k;
            }
            w.write(static_cast<uint32_t>(k - 3), 2);
            i = k;
        }
    }
}

struct TItem {
    uint8_t symbol;
    uint16_t extra;
    uint8_t extraBits;
};

// Writes the code lengths of the literal and match symbols, themselves Huffman coded. Runs of
// zeros are shortened first, since most blocks use few of the 510 symbols; the table for this
// inner code goes out before the lengths.
void writeCLengths(const std::vector<uint8_t>& cLengths, BitWriter& w) {
    const int nc = lastUsed(cLengths) + 1;
    std::vector<TItem> items;
    for (int i = 0; i < nc;) {
        if (cLengths[static_cast<size_t>(i)] != 0) {
            items.push_back({static_cast<uint8_t>(cLengths[static_cast<size_t>(i)] + 2), 0, 0});
            ++i;
            continue;
        }
        int run = 0;
        while (i < nc && cLengths[static_cast<size_t>(i)] == 0) {
            ++run;
            ++i;
        }
        while (run > 0) {
            if (run <= 2) {
                items.insert(items.end(), static_cast<size_t>(run), TItem{0, 0, 0});
                run = 0;
            } else if (run <= 18) {
                items.push_back({1, static_cast<uint16_t>(run - 3), 4});
                run = 0;
            } else if (run == 19) {
                // 19 fits neither form: 19 - 3 needs more than four bits, and the long form starts
                // at 20. It becomes one single zero and a run of 18.
                items.push_back({0, 0, 0});
                items.push_back({1, 15, 4});
                run = 0;
            } else {
                const int chunk = std::min(run, 531);
                items.push_back({2, static_cast<uint16_t>(chunk - 20), 9});
                run -= chunk;
            }
        }
    }
    std::vector<uint64_t> tFreq(kNT, 0);
    for (const auto& item : items) {
        ++tFreq[item.symbol];
    }
    if (nc == 0) {
        w.write(0, 5);
        w.write(0, 5);
        w.write(0, 9);
        w.write(0, 9);
        return;
    }
    std::vector<uint8_t> tLengths(kNT, 0);
    const int usedT =
        static_cast<int>(std::count_if(tFreq.begin(), tFreq.end(), [](uint64_t f) { return f != 0; }));
    // A count of 0 followed by the symbol means that each item is this symbol. tLengths stays all
    // zero, so the loop below writes no code bits for it. A block with just the bytes 0 and 1 gets
    // here, both having length 1.
    if (usedT == 1) {
        const auto only = std::find_if(tFreq.begin(), tFreq.end(), [](uint64_t f) { return f != 0; });
        w.write(0, 5);
        w.write(static_cast<uint32_t>(only - tFreq.begin()), 5);
    } else {
        tLengths = Huffman::lengthLimitedCodeLengths(tFreq, 16);
        writePTLengths(tLengths, kNT, 5, w);
    }
    // With one symbol in use the decoder needs only its number, but the inner table above still
    // has to come first.
    if (usedCount(cLengths) == 1) {
        w.write(0, 9);
        w.write(static_cast<uint32_t>(lastUsed(cLengths)), 9);
        return;
    }
    w.write(static_cast<uint32_t>(nc), 9);
    const std::vector<uint32_t> tCodes = Huffman::canonicalCodes(tLengths);
    for (const auto& item : items) {
        w.write(tCodes[item.symbol], tLengths[item.symbol]);
        w.write(item.extra, item.extraBits);
    }
}

void writeBlock(const std::vector<Token>& tokens, BitWriter& w) {
    w.write(static_cast<uint32_t>(tokens.size()), 16);
    std::vector<uint64_t> cFreq(kNC, 0);
    std::vector<uint64_t> pFreq(kNP, 0);
    for (const auto& t : tokens) {
        ++cFreq[t.c];
        if (t.c >= 256) {
            ++pFreq[static_cast<size_t>(pSymbol(t.pos))];
        }
    }
    std::vector<uint8_t> cLengths = Huffman::lengthLimitedCodeLengths(cFreq, 16);
    std::vector<uint8_t> pLengths = Huffman::lengthLimitedCodeLengths(pFreq, 16);
    writeCLengths(cLengths, w);
    const int usedP = usedCount(pLengths);
    if (usedP == 0) {
        w.write(0, 4);
        w.write(0, 4);
    } else if (usedP == 1) {
        w.write(0, 4);
        w.write(static_cast<uint32_t>(lastUsed(pLengths)), 4);
    } else {
        const int np = lastUsed(pLengths) + 1;
        w.write(static_cast<uint32_t>(np), 4);
        // Unlike writePTLengths, this table has no two-bit field after the third length.
        for (int i = 0; i < np; ++i) {
            writeLengthForm(w, pLengths[static_cast<size_t>(i)]);
        }
    }
    // A lone symbol was given length 1, but its table already names it, so its code must take no
    // bits in the token data.
    if (usedCount(cLengths) < 2) {
        std::fill(cLengths.begin(), cLengths.end(), 0);
    }
    if (usedP < 2) {
        std::fill(pLengths.begin(), pLengths.end(), 0);
    }
    const std::vector<uint32_t> cCodes = Huffman::canonicalCodes(cLengths);
    const std::vector<uint32_t> pCodes = Huffman::canonicalCodes(pLengths);
    for (const auto& t : tokens) {
        w.write(cCodes[t.c], cLengths[t.c]);
        if (t.c >= 256) {
            const int p = pSymbol(t.pos);
            w.write(pCodes[static_cast<size_t>(p)], pLengths[static_cast<size_t>(p)]);
            // The symbol already implies the top bit, so only the bits below it follow. Distance 6
            // is stored as 5, binary 101: symbol 3, then 01.
            if (p > 1) {
                w.write(t.pos, p - 1);
            }
        }
    }
}

} // namespace

Bytes LH5Encoder::compress(ByteView in) {
    Bytes out;
    const size_t n = in.size();
    if (n == 0) {
        return out;
    }
    out.reserve(n / 2 + 64);
    BitWriter w(out);
    // One slot for each 15-bit hash holds the latest position with it, and link leads to the one
    // before; -1 ends a chain.
    std::vector<int32_t> head(32768, -1);
    std::vector<int32_t> link(n, -1);
    // Reads three bytes, so i + 2 must lie inside the input; the callers check this.
    auto hash = [&](size_t i) { return ((in[i] << 7) ^ (in[i + 1] << 4) ^ in[i + 2]) & 0x7FFF; };
    auto insert = [&](size_t i) {
        const auto h = static_cast<size_t>(hash(i));
        link[i] = head[h];
        head[h] = static_cast<int32_t>(i);
    };
    std::vector<Token> tokens;
    tokens.reserve(kBlockTokens);
    size_t a = 0;
    while (a < n) {
        size_t bestLength = 0;
        size_t bestDistance = 0;
        if (a + 3 <= n) {
            const size_t limit = std::min(n - a, kMaxMatch);
            int32_t f = head[static_cast<size_t>(hash(a))];
            for (int candidates = 0; f >= 0 && candidates < kChainLimit; ++candidates) {
                const size_t distance = a - static_cast<size_t>(f);
                // Chains run from the newest position to the oldest, so all later candidates are
                // further away still.
                if (distance > kWindow) {
                    break;
                }
                const uint8_t* x = in.data() + f;
                const uint8_t* y = in.data() + a;
                size_t len = 0;
                // Different beginnings can share a hash, so the comparison starts at the first
                // byte. The source may run into the text being matched: six equal bytes become one
                // literal and a match of length 5 at distance 1.
                while (len < limit && x[len] == y[len]) {
                    ++len;
                }
                // On equal length the nearer match stays, as its distance never needs more bits.
                if (len > bestLength) {
                    bestLength = len;
                    bestDistance = distance;
                    if (len == limit) {
                        break;
                    }
                }
                f = link[static_cast<size_t>(f)];
            }
        }
        if (bestLength >= 3) {
            tokens.push_back(
                {static_cast<uint16_t>(bestLength + 253), static_cast<uint16_t>(bestDistance - 1)});
            // Positions inside the match are entered too, so later text can match from the middle
            // of it.
            for (size_t p = a; p < a + bestLength; ++p) {
                if (p + 2 < n) {
                    insert(p);
                }
            }
            a += bestLength;
        } else {
            tokens.push_back({in[a], 0});
            if (a + 2 < n) {
                insert(a);
            }
            ++a;
        }
        // Only the tokens are cleared. The chains stay, so a match may reach back into an earlier
        // block.
        if (tokens.size() == kBlockTokens) {
            writeBlock(tokens, w);
            tokens.clear();
        }
    }
    if (!tokens.empty()) {
        writeBlock(tokens, w);
    }
    w.flush();
    return out;
}

} // namespace DiskKit
