// SPDX-License-Identifier: MIT
#pragma once
// Comparing two library files as property lists, read by libplist (a reader of its own).

#include <plist/plist.h>

#include <QByteArray>

#include <cstdlib>
#include <string>

namespace songsieve {

// Two property-list trees are equal: dicts by their keys in any order, arrays in order.
inline bool samePlist(plist_t a, plist_t b, std::string* where)
{
    const plist_type type = plist_get_node_type(a);
    if (type != plist_get_node_type(b)) {
        *where += " (type)";
        return false;
    }
    if (type == PLIST_DICT) {
        if (plist_dict_get_size(a) != plist_dict_get_size(b)) {
            *where += " (size)";
            return false;
        }
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(a, &it);
        bool same = true;
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(a, it, &key, &value);
            if (!key)
                break;
            const plist_t other = plist_dict_get_item(b, key);
            const std::string at = *where + "/" + key;
            std::free(key);
            std::string inner = at;
            if (!other || !samePlist(value, other, &inner)) {
                *where = inner;
                same = false;
                break;
            }
        }
        std::free(it);
        return same;
    }
    if (type == PLIST_ARRAY) {
        if (plist_array_get_size(a) != plist_array_get_size(b)) {
            *where += " (length)";
            return false;
        }
        for (uint32_t i = 0; i < plist_array_get_size(a); ++i) {
            std::string inner = *where + "[" + std::to_string(i) + "]";
            if (!samePlist(plist_array_get_item(a, i), plist_array_get_item(b, i), &inner)) {
                *where = inner;
                return false;
            }
        }
        return true;
    }
    return plist_compare_node_value(a, b) != 0;
}

// Both texts read as property lists and are equal so; `where` names the first difference.
inline bool samePlistText(const QByteArray& a, const QByteArray& b, std::string* where)
{
    plist_t left = nullptr;
    plist_t right = nullptr;
    plist_from_xml(a.constData(), uint32_t(a.size()), &left);
    plist_from_xml(b.constData(), uint32_t(b.size()), &right);
    bool same = false;
    if (!left || !right)
        *where = "does not read";
    else
        same = samePlist(left, right, where);
    if (left)
        plist_free(left);
    if (right)
        plist_free(right);
    return same;
}

} // namespace songsieve
