import Foundation

public protocol Greeter {
    func greet(_ name: String) -> String
}

public final class Console: Greeter {
    public init() {}

    public func greet(_ name: String) -> String {
        return format(name)
    }

    private func format(_ name: String) -> String {
        return "Hello, \(name)"
    }

    @discardableResult
    static func shared() -> Console {
        return Console()
    }
}

enum Mood {
    case happy, sad

    mutating func flip() {
        self = self == .happy ? .sad : .happy
    }
}

fileprivate struct Cache {
    var items: [String] = []
}
