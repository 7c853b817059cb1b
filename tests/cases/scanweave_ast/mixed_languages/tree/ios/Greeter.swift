import Foundation

struct Greeter {
    func greet() -> String { "hi" }
}
