// SHA-256 for an online session's digests (sha_web.cpp): @noble/hashes, pinned in
// web/package-lock.json, as an ES module; the game calls it synchronously through
// Module.grallSha256 (library_grall.js). page.js loads it only for a session, and starts the
// program once it is here.
import { sha256 } from './noble-hashes/sha2.js';

window.grallSha256 = sha256;
window.dispatchEvent(new Event('grall-sha256'));
