/*
 * Defines an inventory Store that keeps named, counted items in a vector, along with a helper that
 * sums their counts and a generic clamp. main does nothing and returns zero.
 */
#include <string>
#include <vector>

namespace inventory {

enum class Unit { Piece, Kilo };

struct Item {
  std::string name;
  int count;
};

class Store;

class Store {
 public:
  explicit Store(int capacity);
  void add(const Item& item);

 private:
  std::vector<Item> items_;
};

void Store::add(const Item& item) {
  items_.push_back(item);
}

// Adds up every item's count in a single pass. An empty vector gives 0.
static int total_count(const std::vector<Item>& items) {
  int n = 0;
  for (const Item& it : items) {
    n += it.count;
  }
  return n;
}

template <typename T>
T clamp_to(T v, T lo, T hi) {
  if (v < lo) {
    return lo;
  }
  // A value above hi becomes hi, and any other value is returned unchanged; for example,
  // clamp_to(7, 0, 5) gives 5.
  return v > hi ? hi : v;
}

}  // namespace inventory

int
main(void) {
  return 0;
}
