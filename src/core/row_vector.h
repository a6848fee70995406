// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace songsieve {

// A vector of rows that is cheap to erase from at either end. It behaves as std::vector (contiguous
// rows, the same iterators), except that an erasure moves the shorter side: rows before the erased
// one move up by one and the unused slots at the front are given back once they outnumber the rows.
// A deletion that walks the list from the top and removes row after row at the walk's position thus
// costs the rows kept above it, not every row below it.
//
// Iterators: an erasure in the front half invalidates the iterators before the erased row (and
// keeps those after it valid); one in the back half behaves as std::vector's. Use the iterator that
// erase() returns.
template <typename T>
class RowVector {
public:
    using Storage = std::vector<T>;
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = typename Storage::iterator;
    using const_iterator = typename Storage::const_iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    RowVector() = default;
    RowVector(std::initializer_list<T> init) : items_(init) {}
    explicit RowVector(size_type count) : items_(count) {}
    RowVector(size_type count, const T& value) : items_(count, value) {}
    template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
    RowVector(It first, It last) : items_(first, last)
    {
    }
    RowVector(const Storage& items) : items_(items) {}
    RowVector(Storage&& items) : items_(std::move(items)) {}
    RowVector(const RowVector& other) : items_(other.begin(), other.end()) {}
    RowVector(RowVector&& other) noexcept : items_(std::move(other.items_)), front_(std::exchange(other.front_, 0))
    {
        other.items_.clear();
    }

    RowVector& operator=(const RowVector& other)
    {
        if (this != &other) {
            items_.assign(other.begin(), other.end());
            front_ = 0;
        }
        return *this;
    }
    RowVector& operator=(RowVector&& other) noexcept
    {
        if (this != &other) {
            items_ = std::move(other.items_);
            front_ = std::exchange(other.front_, 0);
            other.items_.clear();
        }
        return *this;
    }
    RowVector& operator=(const Storage& items)
    {
        items_ = items;
        front_ = 0;
        return *this;
    }
    RowVector& operator=(Storage&& items)
    {
        items_ = std::move(items);
        front_ = 0;
        return *this;
    }
    RowVector& operator=(std::initializer_list<T> init)
    {
        items_ = init;
        front_ = 0;
        return *this;
    }

    template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
    void assign(It first, It last)
    {
        Storage items(first, last); // the range may lie in this vector
        items_ = std::move(items);
        front_ = 0;
    }
    void assign(size_type count, const T& value)
    {
        Storage items(count, value);
        items_ = std::move(items);
        front_ = 0;
    }
    void assign(std::initializer_list<T> init) { *this = init; }

    size_type size() const noexcept { return items_.size() - front_; }
    bool empty() const noexcept { return size() == 0; }
    size_type max_size() const noexcept { return items_.max_size(); }
    size_type capacity() const noexcept { return items_.capacity() - front_; }
    void reserve(size_type count)
    {
        compact();
        items_.reserve(count);
    }
    void shrink_to_fit()
    {
        compact();
        items_.shrink_to_fit();
    }

    iterator begin() noexcept { return items_.begin() + difference_type(front_); }
    const_iterator begin() const noexcept { return items_.begin() + difference_type(front_); }
    const_iterator cbegin() const noexcept { return begin(); }
    iterator end() noexcept { return items_.end(); }
    const_iterator end() const noexcept { return items_.end(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator crbegin() const noexcept { return rbegin(); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
    const_reverse_iterator crend() const noexcept { return rend(); }

    reference operator[](size_type i) { return items_[front_ + i]; }
    const_reference operator[](size_type i) const { return items_[front_ + i]; }
    reference at(size_type i)
    {
        if (i >= size())
            throw std::out_of_range("row index out of range");
        return items_[front_ + i];
    }
    const_reference at(size_type i) const
    {
        if (i >= size())
            throw std::out_of_range("row index out of range");
        return items_[front_ + i];
    }
    reference front() { return items_[front_]; }
    const_reference front() const { return items_[front_]; }
    reference back() { return items_.back(); }
    const_reference back() const { return items_.back(); }
    T* data() noexcept { return items_.data() + front_; }
    const T* data() const noexcept { return items_.data() + front_; }

    void push_back(const T& value) { items_.push_back(value); }
    void push_back(T&& value) { items_.push_back(std::move(value)); }
    template <typename... Args>
    reference emplace_back(Args&&... args)
    {
        return items_.emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { items_.pop_back(); }

    iterator insert(const_iterator pos, const T& value) { return items_.insert(pos, value); }
    iterator insert(const_iterator pos, T&& value) { return items_.insert(pos, std::move(value)); }
    iterator insert(const_iterator pos, size_type count, const T& value) { return items_.insert(pos, count, value); }
    template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
    iterator insert(const_iterator pos, It first, It last)
    {
        return items_.insert(pos, first, last);
    }
    iterator insert(const_iterator pos, std::initializer_list<T> init) { return items_.insert(pos, init); }
    template <typename... Args>
    iterator emplace(const_iterator pos, Args&&... args)
    {
        return items_.emplace(pos, std::forward<Args>(args)...);
    }

    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
    iterator erase(const_iterator first, const_iterator last)
    {
        const size_type at = size_type(first - cbegin());
        const size_type count = size_type(last - first);
        if (count == 0)
            return begin() + difference_type(at);
        if (at >= size() - at - count)
            return items_.erase(first, last);
        // Fewer rows above than below: move those above down over the erased ones.
        const iterator b = begin();
        std::move_backward(b, b + difference_type(at), b + difference_type(at + count));
        for (size_type i = 0; i < count; ++i)
            items_[front_ + i] = T();
        front_ += count;
        if (front_ >= size())
            compact();
        return begin() + difference_type(at);
    }
    void clear() noexcept
    {
        items_.clear();
        front_ = 0;
    }
    void resize(size_type count) { items_.resize(front_ + count); }
    void resize(size_type count, const T& value) { items_.resize(front_ + count, value); }
    void swap(RowVector& other) noexcept
    {
        items_.swap(other.items_);
        std::swap(front_, other.front_);
    }
    friend void swap(RowVector& a, RowVector& b) noexcept { a.swap(b); }

    friend bool operator==(const RowVector& a, const RowVector& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const RowVector& a, const Storage& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

private:
    // Gives the unused front slots back.
    void compact()
    {
        if (front_ == 0)
            return;
        items_.erase(items_.begin(), items_.begin() + difference_type(front_));
        front_ = 0;
    }

    Storage items_;
    size_type front_ = 0; // unused (empty) slots before the first row
};

} // namespace songsieve
