// The C++ library on the board: containers, strings, algorithms, smart
// pointers, std::function, virtual calls with RTTI, exceptions and streams,
// and a static object whose destructor runs at exit.
#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Deleting a derived shape through unique_ptr<Shape> relies on the virtual destructor; the virtual
// functions also give typeid and dynamic_cast a dynamic type to inspect.
struct Shape {
  virtual ~Shape() = default;
  virtual std::string name() const = 0;
  virtual int area() const = 0;
};

struct Rect : Shape {
  Rect(int w, int h) : w(w), h(h) {}
  std::string name() const override { return "rect " + std::to_string(w) + "x" + std::to_string(h); }
  int area() const override { return w * h; }
  int w, h;
};

struct Square : Rect {
  explicit Square(int side) : Rect(side, side) {}
  std::string name() const override { return "square " + std::to_string(w); }
};

struct Triangle : Shape {
  Triangle(int base, int height) : base(base), height(height) {}
  std::string name() const override { return "triangle"; }
  // Multiplies before the integer division, so only the final half is dropped: 3 by 5 gives 7,
  // where halving the base first would give 5.
  int area() const override { return base * height / 2; }
  int base, height;
};

// Says goodbye from its destructor, which runs when main has returned.
struct Farewell {
  // cout is still usable here because <iostream> is included before this object is defined, so the
  // streams outlive it.
  ~Farewell() { std::cout << "static destructor: goodbye" << std::endl; }
} farewell;

// The error travels up through three frames before anyone catches it.
struct MeasureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int checked_area(const Shape& shape, int limit) {
  const int area = shape.area();
  // An area equal to the limit passes.
  if (area > limit) {
    throw MeasureError(shape.name() + " is larger than " + std::to_string(limit));
  }
  return area;
}

int total_area(const std::vector<std::unique_ptr<Shape>>& shapes, int limit) {
  int total = 0;
  for (const auto& shape : shapes) {
    total += checked_area(*shape, limit);
  }
  return total;
}

int audited_total(const std::vector<std::unique_ptr<Shape>>& shapes, int limit) {
  try {
    return total_area(shapes, limit);
  } catch (const MeasureError&) {
    std::cout << "audit: limit " << limit << " exceeded, passing it on" << std::endl;
    // A bare throw passes on the same exception object, so main still sees a MeasureError.
    throw;
  }
}

}  // namespace

int main() {
  std::vector<std::unique_ptr<Shape>> shapes;
  shapes.push_back(std::make_unique<Rect>(3, 4));
  shapes.push_back(std::make_unique<Triangle>(6, 5));
  shapes.push_back(std::make_unique<Square>(5));
  shapes.push_back(std::make_unique<Rect>(1, 7));

  // The comparator takes references because unique_ptr cannot be copied; the areas end up as 7,
  // 12, 15, 25.
  std::sort(shapes.begin(), shapes.end(), [](const auto& a, const auto& b) { return a->area() < b->area(); });
  for (const auto& shape : shapes) {
    std::cout << shape->name() << ": area " << shape->area();
    // Matches Square too, since it derives from Rect; the typeid test below accepts only the exact
    // type.
    if (const auto* rect = dynamic_cast<const Rect*>(shape.get())) {
      std::cout << ", a Rect " << rect->w << " wide";
    }
    std::cout << (typeid(*shape) == typeid(Square) ? ", exactly a Square" : "") << std::endl;
  }

  std::map<std::string, int> by_kind;
  for (const auto& shape : shapes) {
    const std::string name = shape->name();
    // "triangle" has no space, so find returns npos and substr keeps the whole name. Both Rects
    // share the key "rect": 7 + 12 = 19.
    by_kind[name.substr(0, name.find(' '))] += shape->area();
  }
  for (const auto& [kind, area] : by_kind) {
    std::cout << kind << " total " << area << std::endl;
  }

  const auto shared = std::make_shared<Square>(2);
  const std::weak_ptr<Square> watcher = shared;
  // The captured copy is the second owner, while the weak_ptr adds none, so use_count is 2.
  std::function<int(int)> scale = [shared](int factor) { return shared->area() * factor; };
  std::cout << "scaled " << scale(10) << ", owners " << shared.use_count() << ", watched "
            << (watcher.expired() ? "no" : "yes") << std::endl;

  try {
    // 7, 12 and 15 pass, then the Square's 25 exceeds 20 and throws.
    audited_total(shapes, 20);
  } catch (const std::exception& e) {
    std::cout << "caught " << (dynamic_cast<const MeasureError*>(&e) ? "MeasureError" : "?") << ": "
              << e.what() << std::endl;
  }

  std::ostringstream report;
  // No area exceeds 100, so this reports total 59 in 4 shapes.
  report << "total " << audited_total(shapes, 100) << " in " << shapes.size() << " shapes";
  std::cout << report.str() << std::endl;
  return 0;
}
