#pragma once

// PAGE ENCRYPTION OF DATABASE FILES
//
// The engine on this system has no page-codec interface, so the pages of an encrypted database
// are encrypted and decrypted in a file layer (a VFS) of our own, registered under the name
// KeyvaleCodecVfsName over the engine's "unix" layer. A connection opened through it reads and
// writes plain pages as ever; the layer transforms them on their way to and from the file.
//
// FILE FORMAT
//
//   Page size P as the engine chooses it (a power of two, 512 to 65536). No bytes are reserved
//   in a page: no IV, no tag; ciphertext and plaintext have the same length.
//
//   page 1, bytes 0 to 99     plain: the engine's database header, so that the engine (and
//                             anyone) can read the page size, the change counter and the rest
//                             without a key
//   page 1, bytes 100 to P-1  encrypted as one run
//   every other page          encrypted whole, as one run
//
//   A run is encrypted with the file's cipher in CBC mode starting from an all-zero IV, so every
//   page can be read or written alone, in any order. A run that does not end on a block boundary
//   (page 1's run of P-100 bytes) ends in a partial block, which is XORed with the encryption of
//   the last whole ciphertext block: nothing is padded and no length changes. The cipher key is
//   derived from the key text by the encryptor (CREncryption.h, untagged format): SHA-1 then MD5
//   of its UTF-16LE bytes. Nothing in the file says that it is encrypted, with which cipher or
//   under which key: whoever opens it must know both. The same page under the same key always
//   gives the same ciphertext; the page number takes no part.
//
//   An older layout of page 1, with only bytes 0 to 15 (the magic text) plain and bytes 16 to
//   P-1 encrypted as one run, is still read. Bytes 21 to 23 tell the two apart: the current
//   layout has them plain, and they are 40 20 20 (hex) in every database the engine writes.
//   Page 1 is always written in the current layout, so the first write converts such a file.
//
// OPENING AND KEYING A FILE
//
//   A database file opened through the layer has no codec: its pages pass unchanged. The
//   program opens an encrypted file in this order:
//     1. "PRAGMA encryption=<name>" with "TripleDES", "Blowfish", "AES128", "AES192", "AES256",
//        "Cast128" or "RC4" (any case) gives the file a codec of that cipher with empty keys
//        (pages still pass unchanged). Any other name, and "Default", gives no codec. On a file
//        that has a codec already, the pragma empties both keys and keeps the cipher.
//     2. sqlite3_key (or "PRAGMA key", "PRAGMA hexkey") sets the codec's key; without a codec
//        it does nothing and still succeeds. An empty key leaves the file plain.
//     3. The first statement that reads the schema tells whether the key was right. A wrong
//        key, a key for a plain file or no key for an encrypted one cannot be told apart by the
//        layer: page 1's body decodes to noise behind a plain header that passes the engine's
//        checks, and that statement fails with SQLITE_CORRUPT or SQLITE_NOTADB. Nothing in the
//        file changes.
//   Keys belong to one database file of one connection: a vault, a shared file and the e-mail
//   file may be open at once under different keys. An attached database takes the cipher of
//   the main database when the main database has a codec.
//
// RE-KEYING
//
//   sqlite3_rekey (or "PRAGMA rekey", "PRAGMA hexrekey") rewrites every page under a new key as
//   one write transaction of the engine: the pages are read with the old key into a plain copy
//   in memory, the codec's write key becomes the new key, and the backup API copies the pages
//   back over the file. Until the commit the codec reads with the old key and writes with the
//   new one; the read key follows only after the commit. A re-key that fails at any point
//   (another connection holds a lock, the disk is full, the process dies) rolls back to the old
//   file under the old key, and the write key returns to the old key, so the file never holds
//   pages under two keys. A re-key to an empty key leaves a plain file and removes the codec.
//
// JOURNALS
//
//   Vaults keep a rollback journal. Its page images are encrypted exactly like the database page
//   of the same number (page 1's first 100 bytes stay plain), always with the read key: during
//   a re-key that is the old key, which is what a rollback of the re-key needs. The journal's
//   record checksums are those of the encrypted images, as a codec inside the engine would have
//   computed them, so a hot journal rolls back the same whatever key its opener holds and says
//   nothing about the plain pages. Everything else in a journal is the engine's own and passes
//   unchanged. A journal finds its database through sqlite3_database_file_object().
//   An image whose page the file still holds unchanged is those very encrypted bytes, so it is
//   copied from the file rather than encrypted again. The layer knows such pages by a keyed sum
//   of each page image it decoded (dropped when the page is written, the file truncated, the
//   read key changed, or another writer's change counter read).
//
// WRITES HELD BACK
//
//   Pages written to a database file are held in memory, plain, up to 256 KiB (at most 64
//   pages), and encrypted together when the batch is full: a page's CBC run is one dependency
//   chain, and the cipher steps several pages' chains side by side. Before anything else reaches
//   the file or its journal (a read, a sync or the commit's sync file-control, a truncation, a
//   size, a lock change, any file-control, a close, a key change) the held pages are written,
//   so the engine sees the file at every step as if each write had gone through at once, and a
//   sync finds every page written. The journal is synced before the commit writes its first
//   page, so a process that dies with pages still held leaves a hot journal as ever.
//
// WHAT IS REFUSED, AND WHY
//
//   - Temporary databases, temporary and statement journals, sub-journals and transient
//     databases: they would hold plain pages on the disk. Every connection of the program keeps
//     them in memory instead (PRAGMA temp_store=MEMORY); opening one through the layer fails.
//   - WAL: the layer has no shared memory, and a WAL file would need its own page transform.
//     "PRAGMA journal_mode=WAL" fails, and a WAL file is never opened.
//   - Memory-mapped reads: they would hand the engine encrypted bytes; the layer offers none.
//   - Writes to an encrypted file that are not whole pages at page boundaries, and reads other
//     than whole pages or bytes inside page 1's plain header: only whole pages can be
//     transformed, and nothing may reach the file plain.
//   - A page-1 write whose page size differs from the size declared in its header (VACUUM
//     after "PRAGMA page_size"): the file would be written in chunks no reader could decode.
//   Every other file (a super-journal of a transaction over several databases, say) holds no
//   pages and is handed straight to the lower layer.
//
// THREADS AND LOCKS
//
//   A codec belongs to one file object, and a file object to one connection, whose calls the
//   engine serialises under the connection's mutex; the key entry points take that mutex too.
//   Two connections to one file have a codec each and share nothing but the file and the
//   engine's file locks. A re-key holds the database's write lock from the first copied page to
//   the commit, and refuses to begin while any other reader or writer holds the file or while a
//   statement or transaction of its own connection is open.
//
// READING EVERY PAGE AT ONCE
//
//   A statement that will read every page of an encrypted file (the page check at open) may be
//   announced with the file control KeyvaleFcntlReadAhead. The first page read of the next read
//   transaction then reads the whole file in one pass and decodes its pages on several threads
//   (CRCodecReadAhead.h); the transaction's page reads are copies of them. They are kept only
//   while the engine holds its shared lock, and wiped on any write, truncation, key change or
//   unlock, so no page is ever served that the file no longer holds.

#include "CRPageCodec.h"

#include <sqlite3.h>

// Name of the layer; pass it to sqlite3_open_v2 to open a file with page encryption.
inline constexpr char KeyvaleCodecVfsName[] = "keyvale-codec";

// sqlite3_file_control(db, "main", KeyvaleFcntlReadAhead, nullptr): the next read transaction
// of the main database reads every page. Always SQLITE_OK; files without a key ignore it.
inline constexpr int KeyvaleFcntlReadAhead = 0x4b560001;

// Registers the layer (once per process; later calls return the first call's result), after
// installing the engine's wiping allocator (CREngineMemory.h), so it must come before anything
// else starts the engine. Returns SQLITE_OK or the engine's error code.
int KeyvaleRegisterCodecVfs();

// Key entry points, with the engine's usual signatures. Key texts are NUL-terminated 8-bit
// (UTF-8) text: they are read up to their first NUL and the length argument is ignored. A
// database name that is null, empty or "main" means the main database.
extern "C" {
// Sets the main database's read and write keys; returns 0. A database without a codec (no
// "PRAGMA encryption=" with a known name yet) is left as it is.
int sqlite3_key(sqlite3* db, const void* pKey, int nKey);
// As sqlite3_key for the named database; 1 (SQLITE_ERROR) when the connection has no database
// of that name.
int sqlite3_key_v2(sqlite3* db, const char* zDbName, const void* pKey, int nKey);
// Rewrites every page of the main database under the new key in one transaction (an empty key
// leaves a plain file and removes the codec). Returns 0, 1 when the database has no codec or
// the transaction cannot begin, or the engine's code of the step that failed; on failure the
// file keeps its old key and contents.
int sqlite3_rekey(sqlite3* db, const void* pKey, int nKey);
int sqlite3_rekey_v2(sqlite3* db, const char* zDbName, const void* pKey, int nKey);
// Has no effect: every algorithm is available without activation.
void sqlite3_activate_see(const char* zPassPhrase);
}
