// Names that adds choose for the files they copy, held from the choice until the file is in
// place.
#pragma once

#include "platform/fs.h"

#include <memory>
#include <string>

// The names held by the adds of one program. The owner of its work holds them; every reserved
// name shares them, as an add may outlive the owner.
class heldNames {
public:
    heldNames();

    struct table;

private:
    friend class reservedName;
    std::shared_ptr<table> table_;
};

// Whether a failed rename or file creation failed because something of that name exists.
bool nameTaken(DWORD code);

// The first free name "stem ext", "stem 2ext", "stem 3ext"... in folder, held in names until
// dropped, so that adds of one program running at once never pick the same name. Nothing
// counts as free while anything of that name exists on disk. Other programs are kept apart by
// the file system alone: the temporary file is made exclusively and placing never replaces.
class reservedName {
public:
    reservedName(const heldNames &names, std::string folder, std::string stem, std::string ext);
    reservedName(const reservedName &) = delete;
    reservedName &operator=(const reservedName &) = delete;
    ~reservedName();

    const std::string &path() const { return path_; }

    // Renames temporary to the reserved name without ever replacing a file; when something
    // took the name since it was reserved, the next free name is reserved and tried instead.
    sysResult<> placeFrom(const std::string &temporary);

    // Gives the name up for the next free one, for when another copy is writing its temporary
    // file.
    void skip();

private:
    // Holds the first name from number first on that is neither held nor on disk.
    void reserveFrom(int first);
    void release();
    // The name with number n: the plain name for 1, "stem n" + ext after it.
    std::string candidate(int n) const;

    std::shared_ptr<heldNames::table> names_;
    std::string folder_;
    std::string stem_;
    std::string ext_;
    int number_ = 1;
    std::string path_;
};
