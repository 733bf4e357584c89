/*
 * Holds the whole help answer as one literal, so that it can be handed out without reading a file
 * or formatting anything. The string is built from the literal on the first call, and later calls
 * give out the same object. Nothing in it is generated from the code that parses arguments, reads
 * manifests, finds the container or sets the exit status, so a change in any of these needs a
 * matching edit here by hand. The sections run from the item options and the other options to the
 * manifest format, the container lookup and the exit status.
 */
#include "cli/Usage.h"

namespace cli {

// What the text promises is relied on outside a terminal too: the desktop plugin passes --notify,
// --page, --title and --, then reads the last line on standard error and strips its
// "jotflare-share: " prefix. Status 0 says only that the request was completed, so the plugin also
// looks for "posted the share folder " before it reports success. Renaming an option or changing
// what a status means therefore goes together with the plugin's argumentsFor and ended.
const std::string& usageText() {
    // The raw literal keeps each line break, indent and quote as typed, so reindenting it with the
    // code around it would change the output. It begins right after the opening parenthesis to
    // avoid a blank first line, and its final line break ends the output. A closing parenthesis
    // directly followed by a double quote would end the literal early; wording that needs that
    // pair calls for a custom delimiter. The signal statuses are 128 plus the number: SIGHUP 1
    // gives 129, SIGINT 2 gives 130, SIGTERM 15 gives 143.
    static const std::string text = R"(Usage: jotflare-share [OPTION ...] [--] [PATH|URL ...]

Shares text, links, a browser page and files with Vantorix, as the share sheet
would: the share extension folds them into one share, posts it into the mailbox
and wakes Vantorix.

Item options; they and the positional arguments make one shared item whose
attachments keep their command-line order:
  --text TEXT           a plain-text attachment (public.plain-text).
  --url URL             a link attachment (public.url); left out unless an
                        http: or https: URL.
  --page URL            a browser page's information
                        (com.apple.property-list), with
    [--title TEXT]        the page's title and
    [--selection TEXT]    its selected text, each at most once, after their
                          --page and before the next attachment.
  --content-text TEXT   the text that accompanies the item (at most once).
  --file PATH           a file or folder attachment: its type by extension
                        (public.folder for a folder), then public.file-url;
                        suggested name: its file name. A symbolic link stands
                        for what it leads to; one that leads nowhere is
                        shared as a file that cannot be read.
  PATH | URL            an http: or https: URL is a link attachment; a file:
                        URL or an existing path is a file attachment;
                        anything else is refused.
  --                    what follows is positional, even when it begins with
                        "-".
An address (of --url, --page, or a positional argument that begins with a
scheme) is taken as a browser gives it: what may not stand in a URL is
percent-encoded, a "%" without two hex digits after it becomes "%25", a second
"#" "%23"; a user name and password are left out.

Other options:
  --items FILE|-        read the items from a JSON manifest (FILE, or "-" for
                        standard input) instead; not combined with item
                        options.
  --log journal|stderr|off
                        where the log goes; by default the systemd journal
                        where it runs, else standard error ("info: MESSAGE",
                        "error: MESSAGE", with control characters escaped).
                        When standard error is a terminal, the lines show
                        there too, and a last line names the posted share
                        folder or says why nothing was posted; "off" shows
                        nothing.
  --opener PROGRAM      starts "PROGRAM kemra://jot-flare" to wake Vantorix,
                        without a shell (default: xdg-open), in a session of
                        its own with its input and output on /dev/null, and
                        never waits for it; a failure to start it is logged
                        in one line and changes nothing.
  --notify              ends the share with a desktop notification of what
                        became of it (counts only, never what was shared), and
                        writes the last line to standard error also where that
                        is no terminal: for desktop entries and Share menus.
  --help                this text.
  --version             the program's version.
Values go as "--opt VALUE" or "--opt=VALUE"; a value may begin with "-". Texts
must be UTF-8; paths may hold any bytes.

Manifest:
  {"items": [ITEM, ...]}
  ITEM      {"contentText": TEXT?, "attachments": [PROVIDER, ...]?}
  PROVIDER  {"types": [ID, ...], "items": {ID: VALUE, ...}?,
             "fileRepresentations": {ID: {"path": PATH}, ...}?,
             "suggestedName": TEXT?}
  VALUE     exactly one of:
              {"text": S}            a string
              {"attributedText": S}  an attributed string
              {"url": S}             a URL; S must parse as one
              {"fileURL": PATH}      the file URL of an existing file or
                                     folder (of what a symbolic link there
                                     leads to)
              {"dataText": S}        the UTF-8 bytes of S
              {"dataBase64": S}      the bytes that S encodes in base64
              {"dictionary": OBJECT} a property-list dictionary (strings,
                                     numbers, booleans, arrays, objects; no
                                     null), at most 256 levels deep
              {"error": S}           loading fails with the description S
              {"other": true}        an object of a kind no loader expects
  At most 512 levels of arrays and objects and 1,000,000 values in all; no NUL
  byte. Loading a type delivers the entry of the provider's first type that
  conforms to it; a file representation is a temporary copy of what PATH leads
  to, removed after use. Relative paths are taken against the current folder.
  Unknown keys are refused.

Group container of K3Q9TRWM2X.com.ketterly.vantorix (the mailbox is
JotFlareShares/ inside it):
  1. $JOTFLARE_GROUP_CONTAINER when set; set but empty or relative: there is
     none;
  2. else $XDG_DATA_HOME/K3Q9TRWM2X.com.ketterly.vantorix when XDG_DATA_HOME
     is absolute;
  3. else $HOME/.local/share/K3Q9TRWM2X.com.ketterly.vantorix when HOME is
     absolute;
  4. else there is none, and the share is not posted.
  Nothing is created there by this program; the extension creates what it
  posts, each share folder with mode 0700, and the container and mailbox too
  where it makes them.

Exit status:
  0   the share request was completed, whatever became of the post (the log
      tells).
  2   a bad argument or manifest: one line "jotflare-share: REASON" on
      standard error; nothing was shared and Vantorix was not woken.
  70  an internal fault, or a share that could not start (a thread that could
      not be created): the share ended without completing its request; one
      line on standard error says what failed.
  74  the help or version text could not be written.
  129, 130, 143
      the share was stopped by SIGHUP, SIGINT or SIGTERM (128 + the signal's
      number) before its share folder took its final name: nothing of it is
      left in the mailbox or the temporary folder, and Vantorix was not woken.
      Such a signal once the share folder has its final name removes nothing
      and stops nothing: the run ends as if it had not come.
)";
    // The reference outlives the call because the string is static, and its initialization is
    // thread-safe by the language's rules. The text contains percent signs, as in "%25", so it has
    // to be written out as data and not passed as a printf format.
    return text;
}

}  // namespace cli
