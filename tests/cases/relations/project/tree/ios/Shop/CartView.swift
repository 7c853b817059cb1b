import SwiftUI
import Combine

public struct CartView {
    func refreshCart() {}
}
