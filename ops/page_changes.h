// The library paths the page's own calls change while a move copies the library. The move brings
// each of them across again: a walk cannot tell a file rewritten at the same size within one tick
// of its write time from the copy it already made.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

class pageChanges {
public:
    // Hears every change noted from now on until it is dropped; one log listens at a time.
    pageChanges();
    ~pageChanges();
    pageChanges(const pageChanges &) = delete;
    pageChanges &operator=(const pageChanges &) = delete;

    // Notes the absolute path a page call has just changed; nothing when no log listens.
    static void note(std::string_view path);

    // The paths noted since the last take, each once.
    std::set<std::string> take();

private:
    std::mutex mu_;
    std::set<std::string> noted_;
};
