/*
 * Exercises shared_vector as a window of offset and length over shared storage: freezing, slicing,
 * swapping and releasing it. Comparing data() pointers tells sharing from copying, since equal
 * contents would fit both.
 */
#include "corla/utility/shared_vector.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using vantor::corla::shared_vector;

namespace {

std::vector<double> contents(const shared_vector<const double>& v) { return {v.begin(), v.end()}; }

}  // namespace

TEST(SharedVector, DefaultIsEmptyWithoutStorage) {
  shared_vector<const double> v;
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.data(), nullptr);
  EXPECT_EQ(v.begin(), v.end());
  EXPECT_EQ(v.dataTotal(), 0u);
}

TEST(SharedVector, FreezeMovesUniqueStorageIntoConstVector) {
  shared_vector<double> mutableVector(4);
  std::iota(mutableVector.begin(), mutableVector.end(), 1.0);
  // Recorded before the freeze, because mutableVector gives up its storage there.
  const double* storage = mutableVector.data();

  shared_vector<const double> frozen = freeze(std::move(mutableVector));

  EXPECT_EQ(frozen.data(), storage);  // no copy
  EXPECT_EQ(contents(frozen), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_TRUE(mutableVector.empty());
}

TEST(SharedVector, FreezeRefusesSharedStorage) {
  shared_vector<double> mutableVector(3, 7.0);
  // This second owner is what makes the freeze fail: it could still write to elements that holders
  // of the frozen vector take as constant.
  shared_vector<double> other = mutableVector;
  try {
    freeze(std::move(mutableVector));
    FAIL() << "freeze of a shared vector succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Can't freeze non-unique vector");
  }
  EXPECT_EQ(mutableVector.size(), 3u);  // refused: nothing taken
}

TEST(SharedVector, ExternalStorageWithDeleterAndOffset) {
  static int deletions = 0;
  // Static, so the lambda can use it without a capture; reset, so a repeated run in the same
  // process starts from zero.
  deletions = 0;
  {
    double* raw = new double[5]{0, 1, 2, 3, 4};
    // Offset 1, length 3, total 5: the view shows elements 1, 2 and 3 of 0 to 4.
    shared_vector<const double> view(
        raw,
        [](const double* p) {
          ++deletions;
          delete[] p;
        },
        1, 3, 5);
    EXPECT_EQ(contents(view), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(view.dataOffset(), 1u);
    shared_vector<const double> copy = view;
    view.clear();
    EXPECT_EQ(deletions, 0);  // the copy still holds the storage
    EXPECT_EQ(contents(copy), (std::vector<double>{1, 2, 3}));
  }
  // Leaving the block destroyed the copy, the last owner, so the deleter ran exactly once.
  EXPECT_EQ(deletions, 1);
}

TEST(SharedVector, SliceSharesStorageAndChecksBounds) {
  shared_vector<double> v(6);
  std::iota(v.begin(), v.end(), 0.0);
  auto middle = v.slice(2, 3);
  EXPECT_EQ(middle.data(), v.data() + 2);
  EXPECT_EQ(middle.size(), 3u);
  middle[0] = 42;
  EXPECT_EQ(v[2], 42);
  // 4 + 3 = 7 runs past the size of 6. The next slice is empty, yet its start of 7 is already out
  // of range.
  EXPECT_THROW(v.slice(4, 3), std::out_of_range);
  EXPECT_THROW(v.slice(7, 0), std::out_of_range);
  EXPECT_THROW(v.at(6), std::out_of_range);
}

TEST(SharedVector, SwapExchangesViews) {
  shared_vector<const double> a = freeze(shared_vector<double>(2, 1.0));
  shared_vector<const double> b = freeze(shared_vector<double>(3, 2.0));
  swap(a, b);
  EXPECT_EQ(contents(a), (std::vector<double>{2, 2, 2}));
  EXPECT_EQ(contents(b), (std::vector<double>{1, 1}));
}
