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

// One automaton over all targets (Aho-Corasick). It reads a text with the three ASCII equivalents
// read as the ASCII they stand for, which makes every occurrence of a target a byte match, and
// reports which targets may occur: never fewer than occur, and more only where the caller's search
// settles it (it ignores character boundaries, and it knows each target only by its start).
//
// Its memory stays linear in the targets with a small constant, however long they are: the tree
// holds each target only as far as it takes to tell it from the others (one byte past its longest
// start shared with another, and at most kDeepestStart bytes), its nodes keep their children as
// lists of siblings, and a missing transition is found along the failures as the text is read.
// A target known by its start alone is reported wherever that start occurs.
class TargetAutomaton {
  public:
    explicit TargetAutomaton(const std::vector<std::string_view>& targets)
        : nextEnd_(targets.size(), -1) {
        rootChild_.fill(-1);
        used_.fill(false);
        const auto [depths, nodes] = distinguishingDepths(targets);
        reserve(nodes);
        addNode(0);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            std::int32_t node = 0;
            for (const char c : targets[i].substr(0, depths[i])) {
                const auto byte = static_cast<unsigned char>(c);
                used_[byte] = true;
                std::int32_t child = childOf(node, byte);
                if (child < 0) {
                    child = addNode(byte);
                    if (node == 0) {
                        rootChild_[byte] = child;
                    } else {
                        nextSibling_[child] = firstChild_[node];
                        firstChild_[node] = child;
                    }
                }
                node = child;
            }
            nextEnd_[i] = endsHead_[node];
            endsHead_[node] = static_cast<std::int32_t>(i);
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
        linkFailures();
    }

    // Calls `found(start, end)` for each run of the text (between bytes that end runs) in which
    // some target may occur.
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

    // The indexes of the targets that may occur in `text` (one run), in ascending order.
    std::vector<std::size_t> targetsIn(std::string_view text) const {
        std::vector<std::size_t> indexes;
        std::int32_t node = 0;
        std::size_t at = 0;
        while (at < text.size()) {
            const auto [byte, size] = byteAt(text, at);
            node = byte < 0 ? 0 : next(node, static_cast<unsigned char>(byte));
            for (std::int32_t out = output_[node]; out >= 0; out = output_[fail_[out]]) {
                for (std::int32_t end = endsHead_[out]; end >= 0; end = nextEnd_[end]) {
                    indexes.push_back(static_cast<std::size_t>(end));
                }
            }
            at += size;
        }
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        return indexes;
    }

  private:
    // A target that shares a start this long with another is known by that start.
    static constexpr std::size_t kDeepestStart = 256;

    // How much of each target the tree holds: one byte more than the longest start it shares with
    // another (its neighbours in sorted order have the longest), the whole of it when that is
    // shorter, and no more than kDeepestStart. And how many nodes the tree has then: in sorted
    // order, each target adds those of its bytes that it does not share with the one before.
    struct Depths {
        std::vector<std::uint32_t> depths;
        std::size_t nodes;
    };
    static Depths distinguishingDepths(const std::vector<std::string_view>& targets) {
        std::vector<std::uint32_t> sorted(targets.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            sorted[i] = static_cast<std::uint32_t>(i);
        }
        std::sort(sorted.begin(), sorted.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return targets[a] < targets[b]; });
        const auto shared = [&](std::size_t a, std::size_t b) {
            const std::string_view x = targets[sorted[a]];
            const std::string_view y = targets[sorted[b]];
            const std::size_t most = std::min({x.size(), y.size(), kDeepestStart});
            return static_cast<std::size_t>(
                std::mismatch(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(most), y.begin())
                    .first -
                x.begin());
        };
        std::vector<std::uint32_t> depths(targets.size(), 0);
        for (std::size_t k = 0; k + 1 < sorted.size(); ++k) {
            const auto same = static_cast<std::uint32_t>(shared(k, k + 1));
            depths[sorted[k]] = std::max(depths[sorted[k]], same);
            depths[sorted[k + 1]] = same;
        }
        for (std::size_t i = 0; i < targets.size(); ++i) {
            depths[i] = static_cast<std::uint32_t>(
                std::min({std::size_t{depths[i]} + 1, targets[i].size(), kDeepestStart}));
        }
        std::size_t nodes = 1;
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            const std::size_t depth = depths[sorted[k]];
            const std::size_t before =
                k == 0 ? 0
                       : std::min<std::size_t>({shared(k - 1, k), depths[sorted[k - 1]], depth});
            nodes += depth - before;
        }
        return {std::move(depths), nodes};
    }

    // Breadth first: each node's failure is the longest proper suffix of its path that is a node,
    // and its output the nearest node, itself or along its failures, where some target ends.
    void linkFailures() {
        std::vector<std::int32_t> queue;
        queue.reserve(label_.size());
        for (const std::int32_t child : rootChild_) {
            if (child >= 0) {
                queue.push_back(child);
            }
        }
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::int32_t node = queue[head];
            output_[node] = endsHead_[node] >= 0 ? node : output_[fail_[node]];
            for (std::int32_t child = firstChild_[node]; child >= 0; child = nextSibling_[child]) {
                fail_[child] = next(fail_[node], label_[child]);
                queue.push_back(child);
            }
        }
    }

    std::int32_t childOf(std::int32_t node, unsigned char byte) const {
        if (node == 0) {
            return rootChild_[byte];
        }
        std::int32_t child = firstChild_[node];
        while (child >= 0 && label_[child] != byte) {
            child = nextSibling_[child];
        }
        return child;
    }

    // The transition from `node` on `byte`: its child, or that of the nearest failure that has one.
    std::int32_t next(std::int32_t node, unsigned char byte) const {
        if (!used_[byte]) {
            return 0;
        }
        while (true) {
            const std::int32_t child = childOf(node, byte);
            if (child >= 0) {
                return child;
            }
            if (node == 0) {
                return 0;
            }
            node = fail_[node];
        }
    }

    // The byte that the character at `at` reads as (negative: one that no target holds, or one
    // that ends a run), and its length.
    std::pair<int, std::size_t> byteAt(std::string_view text, std::size_t at) const {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (isASCIIByte(static_cast<char>(byte))) {
            return {endsRun(byte) || !used_[byte] ? -1 : byte, 1};
        }
        const auto equivalent = asciiEquivalentAt(text, at);
        if (!equivalent) {
            return {-1, 1};
        }
        const auto ascii = static_cast<unsigned char>(equivalent->first);
        return {used_[ascii] ? ascii : -1, equivalent->second};
    }

    // True when some target may start at `start`: a walk down the tree of the targets alone, with
    // no failure transitions.
    bool startsTarget(std::string_view text, std::size_t start) const {
        std::int32_t node = 0;
        for (std::size_t at = start; at < text.size();) {
            const auto [byte, size] = byteAt(text, at);
            if (byte < 0) {
                return false;
            }
            node = childOf(node, static_cast<unsigned char>(byte));
            if (node < 0) {
                return false;
            }
            if (endsHead_[node] >= 0) {
                return true;
            }
            at += size;
        }
        return false;
    }

    // The automaton over every byte of the text, for targets that share no start.
    template <class Found>
    void scanEveryByte(std::string_view text, Found found) const {
        std::int32_t node = 0;
        std::size_t start = 0;
        bool hit = false;
        std::size_t at = 0;
        while (at < text.size()) {
            if (endsRun(static_cast<unsigned char>(text[at]))) {
                if (hit) {
                    found(start, at);
                }
                hit = false;
                node = 0;
                start = ++at;
                continue;
            }
            const auto [byte, size] = byteAt(text, at);
            node = byte < 0 ? 0 : next(node, static_cast<unsigned char>(byte));
            hit = hit || output_[node] >= 0;
            at += size;
        }
        if (hit) {
            found(start, text.size());
        }
    }

    void reserve(std::size_t nodes) {
        label_.reserve(nodes);
        firstChild_.reserve(nodes);
        nextSibling_.reserve(nodes);
        fail_.reserve(nodes);
        output_.reserve(nodes);
        endsHead_.reserve(nodes);
    }

    std::int32_t addNode(unsigned char byte) {
        label_.push_back(byte);
        firstChild_.push_back(-1);
        nextSibling_.push_back(-1);
        fail_.push_back(0);
        output_.push_back(-1);
        endsHead_.push_back(-1);
        return static_cast<std::int32_t>(label_.size() - 1);
    }

    std::string_view prefix_;
    // The bytes that some target holds (within what the tree keeps of it), and the root's
    // children by byte: most transitions start there.
    std::array<bool, 256> used_;
    std::array<std::int32_t, 256> rootChild_;
    // Per node (0 is the root): the byte that leads to it, its first child and next sibling (the
    // root's children are in rootChild_), its failure, its output, and the first target that ends
    // there; the others that end there follow through nextEnd_, per target.
    std::vector<unsigned char> label_;
    std::vector<std::int32_t> firstChild_;
    std::vector<std::int32_t> nextSibling_;
    std::vector<std::int32_t> fail_;
    std::vector<std::int32_t> output_;
    std::vector<std::int32_t> endsHead_;
    std::vector<std::int32_t> nextEnd_;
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
