// The folder of a run over many pictures (-o DIR): made where it is not there yet, and a name
// there for each picture's file that MS-DOS opens and that takes nothing away. A name is taken
// where nothing holds it, in any case, or where it holds the file that an earlier run made
// from the same picture; anything else there (a picture of the user's, one made from another
// picture, a text file, a folder, a FIFO, a link) keeps its name, and the file takes the next
// with "~1", "~2" ...
#pragma once

#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// What a file made from picture is marked as made from: picture's path as seen from folder
// (empty: the working folder), so that moving both together keeps it, or "-" for standard
// input ("./-" for a file so named).
std::string source_seen_from(const std::string& picture, const std::string& folder);

// The name that a picture's file is to take in the folder.
struct folder_name {
    std::string entry;     // the name there; empty where no name is left
    bool replaces = false; // it holds the file that an earlier run made from the same picture
    mode_t mode = 0;       // the file's permissions: those of the file replaced, or the umask's
};

class output_folder {
public:
    output_folder() = default;
    ~output_folder();
    output_folder(const output_folder&) = delete;
    output_folder& operator=(const output_folder&) = delete;

    // Opens the folder at path, made first where it is not there (its parent must be); false
    // with the failure in error ("cannot make the folder \"...\": why", say).
    bool open(const std::string& path, std::string& error);
    const std::string& path() const { return folder; }
    // The path of the entry called name in the folder.
    std::string path_of(const std::string& name) const;

    // The name in the folder for the file of picture (as given on the command line), whose
    // mark is source, as the folder is now; never one that an earlier call gave, nor the file
    // of one of inputs (the pictures that the run reads). why_renamed tells, where the
    // picture's own name was held by something else, what held it. A name found free is to be
    // taken without replacing what may come there meanwhile.
    folder_name name_for(const std::string& picture, const std::string& source,
                         const std::vector<struct stat>& inputs, std::string& why_renamed);

private:
    // Whether the file of source may be called name (upper case), and then as what (the entry
    // there in another case, or name); otherwise why not.
    bool usable(const std::string& name, const std::string& source, const std::vector<struct stat>& inputs,
                folder_name& chosen, std::string& why_not);
    // Lists the folder's entries afresh; false, with errno, where it cannot be read.
    bool list();
    // Whether the folder holds anything called name now.
    bool holds(const std::string& name) const;
    // Whether the entry called name, which is status, may be replaced by the file of source;
    // otherwise why not.
    bool replaceable(const std::string& name, const struct stat& status, const std::string& source,
                     const std::vector<struct stat>& inputs, std::string& why_not) const;

    std::string folder;
    int fd = -1;
    mode_t new_file_mode = 0; // the permissions that the umask leaves a new file
    std::map<std::string, std::vector<std::string>> entries; // the folder's names, by their upper case, as listed
    std::set<std::string> given;                             // the names given, in upper case
};
