// removingOccurrences (TextSearch.h): the addresses of a share's links taken out of its text.
#include "share/rules/TextSearch.h"

#include <Foundation/String.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// Texts past what the platform's text operations index with 32 bits (far beyond anything a share
// holds) are taken through the calls one by one.
constexpr std::size_t kLargestText = std::numeric_limits<std::int32_t>::max();

bool isASCIIByte(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// Bytes that no URL text holds: ASCII white space, controls and DEL. Every occurrence of such a
// target lies between two of them (or the ends of the text).
bool endsRun(unsigned char byte) {
    return byte <= 0x20 || byte == 0x7F;
}

bool isRunTarget(std::string_view target) {
    return !target.empty() && std::none_of(target.begin(), target.end(), [](char c) {
        return endsRun(static_cast<unsigned char>(c)) || !isASCIIByte(c);
    });
}

// The only code points outside ASCII whose canonical decomposition is ASCII: U+037E GREEK QUESTION
// MARK (";"), U+1FEF GREEK VARIA ("`") and U+212A KELVIN SIGN ("K"). An occurrence of an ASCII
// target may hold them in place of those characters; any other non-ASCII code point decomposes to
// something that is not all ASCII and so is never part of one.
constexpr std::string_view kStandInsForASCII = ";`K";

// The ASCII character that the non-ASCII code point at `at` stands for, and its length; nothing
// when it stands for none.
std::optional<std::pair<char, std::size_t>> asciiEquivalentAt(std::string_view text,
                                                              std::size_t at) {
    const std::string_view rest = text.substr(at, 3);
    switch (static_cast<unsigned char>(text[at])) {
        case 0xCD:
            return rest.substr(0, 2) == "\xCD\xBE"
                       ? std::optional(std::make_pair(';', std::size_t{2}))
                       : std::nullopt;
        case 0xE1:
            return rest == "\xE1\xBF\xAF" ? std::optional(std::make_pair('`', std::size_t{3}))
                                          : std::nullopt;
        case 0xE2:
            return rest == "\xE2\x84\xAA" ? std::optional(std::make_pair('K', std::size_t{3}))
                                          : std::nullopt;
        default:
            break;
    }
    return std::nullopt;
}

// One automaton over all targets (Aho-Corasick, as a full transition table over the bytes that
// the targets use). It reads a text with the three ASCII equivalents read as the ASCII they stand
// for, which makes every occurrence of a target a byte match, and reports which targets occur
// (ignoring character boundaries, so it may report more than a search would find).
class TargetAutomaton {
  public:
    explicit TargetAutomaton(const std::vector<std::string_view>& targets) {
        classOf_.fill(0);
        for (const auto& target : targets) {
            for (const char c : target) {
                auto& cls = classOf_[static_cast<unsigned char>(c)];
                if (cls == 0) {
                    cls = ++classes_;
                }
            }
        }
        width_ = classes_ + 1;
        addState();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            std::int32_t state = 0;
            for (const char c : targets[i]) {
                const std::size_t cls = classOf_[static_cast<unsigned char>(c)];
                if (next_[state * width_ + cls] == 0) {
                    const std::int32_t made = addState();
                    depth_[made] = depth_[state] + 1;
                    next_[state * width_ + cls] = made;
                }
                state = next_[state * width_ + cls];
            }
            ends_[state].push_back(i);
        }
        // The start that every target shares, up to the first character that another code point
        // stands for: each occurrence starts with these very bytes.
        prefix_ = targets.front();
        for (const auto& target : targets) {
            std::size_t same = 0;
            while (same < prefix_.size() && same < target.size() && prefix_[same] == target[same]) {
                ++same;
            }
            prefix_ = prefix_.substr(0, same);
        }
        prefix_ =
            prefix_.substr(0, std::min(prefix_.size(), prefix_.find_first_of(kStandInsForASCII)));
        // Breadth first: each state's failure is the longest proper suffix that is a state, and
        // its missing transitions are those of its failure.
        std::vector<std::int32_t> queue;
        std::vector<std::int32_t> failure(states_, 0);
        for (std::size_t cls = 1; cls < width_; ++cls) {
            if (const std::int32_t child = next_[cls]) {
                queue.push_back(child);
            }
        }
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::int32_t state = queue[head];
            const std::int32_t fail = failure[state];
            output_[state] = ends_[state].empty() ? output_[fail] : state;
            outputLink_[state] = output_[fail];
            for (std::size_t cls = 1; cls < width_; ++cls) {
                std::int32_t& child = next_[state * width_ + cls];
                if (child != 0) {
                    failure[child] = next_[fail * width_ + cls];
                    queue.push_back(child);
                } else {
                    child = next_[fail * width_ + cls];
                }
            }
        }
    }

    // Calls `found(start, end)` for each run of the text (between bytes that end runs) in which
    // some target occurs.
    template <class Found>
    void runsWithTargets(std::string_view text, Found found) const {
        if (prefix_.empty()) {
            scanEveryByte(text, found);
            return;
        }
        // Only where the shared start stands can a target begin: a byte search finds those
        // places, and a walk down the targets' tree from each tells whether one begins there.
        std::size_t at = 0;
        while (text.size() - at >= prefix_.size()) {
            const void* hit =
                memmem(text.data() + at, text.size() - at, prefix_.data(), prefix_.size());
            if (hit == nullptr) {
                return;
            }
            const auto start =
                static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
            if (!startsTarget(text, start)) {
                at = start + 1;
                continue;
            }
            std::size_t runStart = start;
            while (runStart > 0 && !endsRun(static_cast<unsigned char>(text[runStart - 1]))) {
                --runStart;
            }
            std::size_t runEnd = start;
            while (runEnd < text.size() && !endsRun(static_cast<unsigned char>(text[runEnd]))) {
                ++runEnd;
            }
            found(runStart, runEnd);
            at = runEnd;
        }
    }

    // The indexes of the targets that occur in `text` (one run), in ascending order.
    std::vector<std::size_t> targetsIn(std::string_view text) const {
        std::vector<std::size_t> indexes;
        std::int32_t state = 0;
        std::size_t at = 0;
        while (at < text.size()) {
            const auto [cls, size] = classAt(text, at);
            state = cls == 0 ? 0 : next_[state * width_ + cls];
            for (std::int32_t out = output_[state]; out >= 0; out = outputLink_[out]) {
                indexes.insert(indexes.end(), ends_[out].begin(), ends_[out].end());
            }
            at += size;
        }
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        return indexes;
    }

  private:
    // The class of the character at `at` (0: none that a target holds), and its length.
    std::pair<std::size_t, std::size_t> classAt(std::string_view text, std::size_t at) const {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (isASCIIByte(static_cast<char>(byte))) {
            return {endsRun(byte) ? 0 : classOf_[byte], 1};
        }
        const auto equivalent = asciiEquivalentAt(text, at);
        if (!equivalent) {
            return {0, 1};
        }
        return {classOf_[static_cast<unsigned char>(equivalent->first)], equivalent->second};
    }

    // True when some target starts at `start`: a walk down the tree of the targets alone, with
    // no failure transitions.
    bool startsTarget(std::string_view text, std::size_t start) const {
        std::int32_t state = 0;
        for (std::size_t at = start; at < text.size();) {
            const auto [cls, size] = classAt(text, at);
            if (cls == 0) {
                return false;
            }
            const std::int32_t next = next_[state * width_ + cls];
            if (depth_[next] != depth_[state] + 1) {
                return false;
            }
            state = next;
            if (!ends_[state].empty()) {
                return true;
            }
            at += size;
        }
        return false;
    }

    // The automaton over every byte of the text, for targets that share no start.
    template <class Found>
    void scanEveryByte(std::string_view text, Found found) const {
        std::int32_t state = 0;
        std::size_t start = 0;
        bool hit = false;
        std::size_t at = 0;
        while (at < text.size()) {
            if (endsRun(static_cast<unsigned char>(text[at]))) {
                if (hit) {
                    found(start, at);
                }
                hit = false;
                state = 0;
                start = ++at;
                continue;
            }
            const auto [cls, size] = classAt(text, at);
            state = cls == 0 ? 0 : next_[state * width_ + cls];
            hit = hit || output_[state] >= 0;
            at += size;
        }
        if (hit) {
            found(start, text.size());
        }
    }

    std::int32_t addState() {
        depth_.push_back(0);
        next_.resize(next_.size() + width_, 0);
        ends_.emplace_back();
        output_.push_back(-1);
        outputLink_.push_back(-1);
        return static_cast<std::int32_t>(states_++);
    }

    std::array<std::size_t, 256> classOf_;
    std::size_t classes_ = 0;
    std::size_t width_ = 1;
    std::size_t states_ = 0;
    std::string_view prefix_;
    std::vector<std::int32_t> next_;
    // How far each state is from the start along the tree of the targets.
    std::vector<std::int32_t> depth_;
    // The targets that end at each state, the nearest state (itself or along its failures) where
    // some target ends, and from a state where one ends the next such state along its failures.
    std::vector<std::vector<std::size_t>> ends_;
    std::vector<std::int32_t> output_;
    std::vector<std::int32_t> outputLink_;
};

// The calls one by one, as the removal is defined.
std::optional<std::string> removingOneByOne(std::string_view text,
                                            const std::vector<std::string_view>& targets) {
    std::string result(text);
    bool found = false;
    for (const auto target : targets) {
        if (containsString(result, target)) {
            result = replacingOccurrences(result, target, "");
            found = true;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

std::optional<std::string> removingOccurrences(std::string_view text,
                                               const std::vector<std::string_view>& targets) {
    if (targets.empty() || text.empty()) {
        return std::nullopt;
    }
    if (!std::all_of(targets.begin(), targets.end(), isRunTarget) || text.size() > kLargestText) {
        return removingOneByOne(text, targets);
    }
    const TargetAutomaton automaton(targets);
    // An occurrence never spans a byte that ends a run, and removing one only joins what stood
    // inside its run, so each run that holds some target is taken through the calls on its own,
    // and every other run stays as it is. The runs that hold none are most of a long text.
    std::string result;
    std::size_t kept = 0;
    bool found = false;
    automaton.runsWithTargets(text, [&](std::size_t start, std::size_t end) {
        std::string run(text.substr(start, end - start));
        bool changed = false;
        std::vector<std::size_t> candidates = automaton.targetsIn(run);
        std::size_t next = 0;
        while (next < candidates.size()) {
            const std::size_t index = candidates[next++];
            if (!containsString(run, targets[index])) {
                continue;
            }
            run = replacingOccurrences(run, targets[index], "");
            changed = true;
            // Taking an address out can join the text around it into an occurrence of a later one.
            std::vector<std::size_t> now = automaton.targetsIn(run);
            candidates.clear();
            for (const std::size_t later : now) {
                if (later > index) {
                    candidates.push_back(later);
                }
            }
            next = 0;
        }
        if (changed) {
            if (!found) {
                result.reserve(text.size());
                found = true;
            }
            result.append(text.substr(kept, start - kept)).append(run);
            kept = end;
        }
    });
    if (!found) {
        return std::nullopt;
    }
    result.append(text.substr(kept));
    return result;
}
