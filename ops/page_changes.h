// The library paths the page's own calls change while a move copies the library. The move brings
// each of them across again: a walk cannot tell a file rewritten at the same size within one tick
// of its write time from the copy it already made.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

// Where a program's page calls report what they changed: to the one log listening, if any. The
// owner of the jobs holds it; a log shares it, as the move keeping the log may outlive the owner.
class pageChangeFeed {
public:
    pageChangeFeed();

    // Notes the absolute path a page call has just changed; nothing when no log listens.
    void note(std::string_view path) const;

    struct listener;

private:
    friend class pageChanges;
    std::shared_ptr<listener> listener_;
};

class pageChanges {
public:
    // Hears every change fed from now on until it is dropped; one log listens to a feed at a time.
    explicit pageChanges(const pageChangeFeed &feed);
    ~pageChanges();
    pageChanges(const pageChanges &) = delete;
    pageChanges &operator=(const pageChanges &) = delete;

    // The paths noted since the last take, each once.
    std::set<std::string> take();

private:
    friend class pageChangeFeed;
    std::shared_ptr<pageChangeFeed::listener> listener_;
    std::mutex mu_;
    std::set<std::string> noted_;
};
