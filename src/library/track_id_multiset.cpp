// SPDX-License-Identifier: MIT
#include "library/track_id_multiset.h"

#include <algorithm>

namespace songsieve {

namespace {

constexpr size_t kMaxDigits = 18; // below 2^63: every such number fits
constexpr size_t kCountedAlways = 65536; // numbers counted in the array however few are listed

// Works alike on UTF-8 bytes and UTF-16 units. "0" gives 0, while "", "007" and "+7" give none, so
// "007" never matches "7".
template <typename Unit>
std::optional<std::uint64_t> plainDecimal(const Unit* text, size_t length)
{
    if (length == 0 || length > kMaxDigits || (text[0] == Unit('0') && length > 1))
        return std::nullopt;
    std::uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        const Unit c = text[i];
        if (c < Unit('0') || c > Unit('9'))
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - Unit('0'));
    }
    return value;
}

// Erases an entry whose count falls to zero, so a key's mere presence in the map means at least
// one listing is left; contains() relies on that.
template <typename Map, typename Key>
bool takeOne(Map& map, const Key& key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return false;
    if (--*it == 0)
        map.erase(it);
    return true;
}

} // namespace

std::optional<std::uint64_t> TrackIdMultiset::plainNumber(std::string_view utf8)
{
    return plainDecimal(utf8.data(), utf8.size());
}

std::optional<std::uint64_t> TrackIdMultiset::plainNumber(QStringView id)
{
    return plainDecimal(id.utf16(), size_t(id.size()));
}

void TrackIdMultiset::addNumber(std::uint64_t number)
{
    ++added_;
    // The array's reach grows with the listings: 70000 goes to the hash until the 2233rd listing,
    // when 2 * 2233 + 65536 = 70002 exceeds it. Growing to at least double the size keeps
    // ascending ids from resizing at each step: after 501 entries, id 501 makes 1002.
    if (number >= counted_.size() && number < 2 * added_ + kCountedAlways)
        counted_.resize(std::max(size_t(number) + 1, 2 * counted_.size()), 0);
    if (number < counted_.size())
        ++counted_[size_t(number)];
    else
        ++numbers_[number];
}

bool TrackIdMultiset::takeNumber(std::uint64_t number)
{
    // A number may be counted in both places: listed before the array reached it, and after.
    if (number < counted_.size() && counted_[size_t(number)] > 0) {
        --counted_[size_t(number)];
        return true;
    }
    // Reached once the array holds no listing of the number. With 70000 counted once in each
    // place, two takes succeed and a third returns false.
    return !numbers_.isEmpty() && takeOne(numbers_, number);
}

void TrackIdMultiset::add(std::string_view utf8)
{
    if (const auto number = plainNumber(utf8))
        addNumber(*number);
    else
        ++texts_[QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))];
}

void TrackIdMultiset::add(const QString& id)
{
    if (const auto number = plainNumber(QStringView(id)))
        addNumber(*number);
    else
        ++texts_[id];
}

bool TrackIdMultiset::take(QStringView id)
{
    // Sorts ids by the same test as add(), so a listing is sought where it was stored.
    if (const auto number = plainNumber(id))
        return takeNumber(*number);
    return !texts_.isEmpty() && takeOne(texts_, id.toString());
}

bool TrackIdMultiset::contains(QStringView id) const
{
    if (const auto number = plainNumber(id))
        return (*number < counted_.size() && counted_[size_t(*number)] > 0) || numbers_.contains(*number);
    return texts_.contains(id.toString());
}

void TrackIdMultiset::clear()
{
    // The size and added_ go back together, since the array's reach is computed from both.
    counted_ = {};
    added_ = 0;
    numbers_.clear();
    texts_.clear();
}

} // namespace songsieve
