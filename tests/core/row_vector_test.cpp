// SPDX-License-Identifier: MIT
#include "core/row_vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace songsieve;

namespace {

using Ref = std::shared_ptr<int>;

std::vector<int> valuesOf(const RowVector<Ref>& rows)
{
    std::vector<int> out;
    for (const Ref& r : rows)
        out.push_back(r ? *r : -1);
    return out;
}

std::vector<int> valuesOf(const std::vector<Ref>& rows)
{
    std::vector<int> out;
    for (const Ref& r : rows)
        out.push_back(r ? *r : -1);
    return out;
}

} // namespace

// Random edits against a plain vector: every row, its order, index access and the returned iterators
// agree, and an erased row is let go at once (only the test's own reference is left).
TEST(RowVectorTest, AgreesWithAPlainVectorUnderRandomEdits)
{
    std::mt19937 random(7);
    RowVector<Ref> rows;
    std::vector<Ref> model;
    int next = 0;
    for (int step = 0; step < 20000; ++step) {
        const int op = int(random() % 10);
        if (op < 3 || model.empty()) {
            Ref r = std::make_shared<int>(next++);
            const size_t at = random() % (model.size() + 1);
            if (op == 0) {
                rows.push_back(r);
                model.push_back(r);
            } else {
                EXPECT_EQ(**rows.insert(rows.begin() + long(at), r), *r);
                model.insert(model.begin() + long(at), r);
            }
        } else if (op < 9) {
            // Mostly near the top, as a deletion walking down does, sometimes anywhere.
            const size_t at = op < 7 ? random() % std::min<size_t>(model.size(), 3) : random() % model.size();
            const size_t count = std::min<size_t>(model.size() - at, op == 8 ? 1 + random() % 4 : 1);
            std::vector<std::weak_ptr<int>> gone(model.begin() + long(at), model.begin() + long(at + count));
            const auto it = rows.erase(rows.begin() + long(at), rows.begin() + long(at + count));
            model.erase(model.begin() + long(at), model.begin() + long(at + count));
            ASSERT_EQ(size_t(it - rows.begin()), at);
            for (const auto& w : gone)
                EXPECT_TRUE(w.expired());
        } else {
            RowVector<Ref> copy = rows;
            rows = std::move(copy);
        }
        ASSERT_EQ(rows.size(), model.size());
        if (!model.empty()) {
            ASSERT_EQ(rows.front(), model.front());
            ASSERT_EQ(rows.back(), model.back());
            const size_t i = random() % model.size();
            ASSERT_EQ(rows[i], model[i]);
            ASSERT_EQ(rows.data()[i], model[i]);
        }
    }
    EXPECT_EQ(valuesOf(rows), valuesOf(model));
    EXPECT_TRUE(rows == model);
}

// Removing every row from the top one by one, the way a deletion of all marked rows goes, keeps each
// step's rows right and leaves nothing held; the list takes new rows afterwards.
TEST(RowVectorTest, EmptiesFromTheTopAndIsUsableAgain)
{
    RowVector<Ref> rows;
    std::vector<std::weak_ptr<int>> all;
    for (int i = 0; i < 1000; ++i) {
        rows.push_back(std::make_shared<int>(i));
        all.push_back(rows.back());
    }
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(*rows[0], i);
        ASSERT_EQ(*rows.back(), 999);
        ASSERT_EQ(rows.size(), size_t(1000 - i));
        rows.erase(rows.begin());
        ASSERT_TRUE(all[size_t(i)].expired());
    }
    EXPECT_TRUE(rows.empty());
    rows.push_back(std::make_shared<int>(5));
    rows.insert(rows.begin(), std::make_shared<int>(4));
    EXPECT_EQ(valuesOf(rows), (std::vector<int>{4, 5}));
}

TEST(RowVectorTest, CopiesAssignmentsAndResizesSeeOnlyTheRows)
{
    RowVector<Ref> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(std::make_shared<int>(i));
    rows.erase(rows.begin(), rows.begin() + 3); // leaves unused slots at the front
    const RowVector<Ref> copy = rows;
    EXPECT_EQ(valuesOf(copy), (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    RowVector<Ref> moved = std::move(rows);
    EXPECT_EQ(valuesOf(moved), valuesOf(copy));
    EXPECT_TRUE(rows.empty());
    moved.resize(2);
    EXPECT_EQ(valuesOf(moved), (std::vector<int>{3, 4}));
    moved.assign(copy.begin() + 5, copy.end());
    EXPECT_EQ(valuesOf(moved), (std::vector<int>{8, 9}));
    moved.reserve(100);
    EXPECT_GE(moved.capacity(), 100u);
    EXPECT_EQ(valuesOf(moved), (std::vector<int>{8, 9}));
    EXPECT_THROW(moved.at(2), std::out_of_range);
}
