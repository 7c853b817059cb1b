public struct Store {
}

private func helper() {}
