// SPDX-License-Identifier: MIT
#pragma once
// The searched playlist's track ids, each with the number of times the playlist lists it. Ids are
// texts and match when the texts are equal. An id written as a plain decimal number (digits only,
// no leading zero, at most eighteen of them), which is how every library writes them, is held as
// that number; any other text is held as itself. Two texts are therefore the same id exactly when
// they are equal, and the common case costs neither a string nor a string hash. The numbers up to
// about twice the listings are counted in an array (ids are handed out from one upwards, so nearly
// all of them are), the others in a hash.

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace songsieve {

class TrackIdMultiset {
public:
    // One more listing of the id; `utf8` is the id's trimmed text.
    void add(std::string_view utf8);
    void add(const QString& id);
    // One listing of the id fewer; false, and nothing changed, when it is not listed.
    bool take(QStringView id);
    bool contains(QStringView id) const;
    void clear();

    // The number a plain decimal id text stands for; none for any other text.
    static std::optional<std::uint64_t> plainNumber(std::string_view utf8);
    static std::optional<std::uint64_t> plainNumber(QStringView id);

private:
    void addNumber(std::uint64_t number);
    bool takeNumber(std::uint64_t number);

    std::vector<int> counted_; // the listings of each number below its size
    size_t added_ = 0;
    QHash<std::uint64_t, int> numbers_; // the other numbers' listings
    QHash<QString, int> texts_;
};

} // namespace songsieve
