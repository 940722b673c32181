#pragma once
// How device detection builds the store of a Quorra token: a plain Quorra, unless a layer above
// that can reach the key library registers a factory for a fuller one.

#include <functional>
#include <memory>
#include <string>

class Quorra;

namespace quorra {

// Reader name -> the store; its errors pass through.
using StoreFactory = std::function<std::shared_ptr<Quorra>(const std::string& reader)>;

// Replaces the factory; an empty one restores the plain Quorra. Safe from any thread.
void setStoreFactory(StoreFactory factory);
// The store for the token in the reader.
std::shared_ptr<Quorra> makeStore(const std::string& reader);
bool hasStoreFactory();

} // namespace quorra
