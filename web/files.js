// The file system of one run, held in memory, and the MS-DOS file services over it: the chosen
// or dropped file under its own name, the one file that the viewer opens. Only the bytes of a
// file that the viewer can load are read into the page; a larger one is known by its size and
// its first 32 bytes, which tell what kind of file it is. A file that the browser cannot read is one that cannot be opened, for the reason that
// the browser gives. The run's end lets it all go.

// The viewer refuses every file larger than its buffer, after measuring it.
export const largestLoaded = 64000;
// The start of a larger file that is read, for the explanation to name its kind: as much as
// the module takes (file_start_size in explanation/run_record.hpp).
const kindBytes = 32;

// The reasons for a failure, as errno values of the module's C library (WASI's numbers).
const EBADF = 8;
const EINVAL = 28;
const EIO = 29;
const ENOENT = 44;
const EOVERFLOW = 61;

// Function 3Dh's access modes in the low three bits: read, write, both.
const accessMask = 0x07;
const largestAccess = 2;
const seekOrigins = 3;
// The handles that MS-DOS gives out first; 0 to 4 are the standard devices.
const firstHandle = 5;
// MS-DOS positions are 32 bits: a larger file cannot be measured.
const largestPosition = 0xffffffff;

// Why a File could not be read: gone since it was chosen, or any other failure.
const readFailure = (failure) => (failure?.name === 'NotFoundError' ? ENOENT : EIO);

export class FileSystem {
  #name;
  // The file's size and bytes, or the reason that it cannot be opened.
  #file;

  // file: { size, bytes, start }, bytes null and start the first bytes where size is over
  // largestLoaded; or { failure }.
  constructor(name, file) {
    this.#name = name;
    this.#file = file;
  }

  // The file system that holds file (a File) alone.
  static async holding(file) {
    try {
      if (file.size <= largestLoaded) {
        return new FileSystem(file.name, { size: file.size, bytes: new Uint8Array(await file.arrayBuffer()) });
      }
      const start = new Uint8Array(await file.slice(0, kindBytes).arrayBuffer());
      return new FileSystem(file.name, { size: file.size, bytes: null, start });
    } catch (failure) {
      return new FileSystem(file.name, { failure: readFailure(failure) });
    }
  }

  // The bytes of a file that the viewer can load; null for any other.
  get bytes() {
    return this.#file.bytes ?? null;
  }

  // The first bytes of a file too large to load; null for any other.
  get start() {
    return this.#file.start ?? null;
  }

  // The services for one run, on the module's memory; terminate() closes the files that the
  // run left open and ends it through end(code).
  services(memory, end) {
    const heldName = this.#name;
    const heldFile = this.#file;
    const open = new Map();
    let nextHandle = firstHandle;
    const view = () => new DataView(memory().buffer);
    const bytes = () => new Uint8Array(memory().buffer);

    return {
      open(namePointer, mode, handlePointer) {
        const memoryBytes = bytes();
        const nameEnd = memoryBytes.indexOf(0, namePointer);
        const name = new TextDecoder().decode(memoryBytes.subarray(namePointer, nameEnd));
        if ((mode & accessMask) > largestAccess) return EINVAL;
        if (name !== heldName) return ENOENT;
        if (heldFile.failure) return heldFile.failure;
        const handle = nextHandle++;
        open.set(handle, { file: heldFile, position: 0 });
        view().setUint16(handlePointer, handle, true);
        return 0;
      },
      seek(handle, origin, positionPointer) {
        const opened = open.get(handle);
        if (!opened) return EBADF;
        if (origin >= seekOrigins) return EINVAL;
        const position = [0, opened.position, opened.file.size][origin];
        if (position > largestPosition) return EOVERFLOW;
        opened.position = position;
        view().setUint32(positionPointer, position, true);
        return 0;
      },
      read(handle, destination, count, deliveredPointer) {
        const opened = open.get(handle);
        if (!opened) return EBADF;
        const { file, position } = opened;
        const delivered = Math.max(0, Math.min(count, file.size - position));
        // The page holds no bytes of a file larger than the viewer loads.
        if (delivered > 0 && !file.bytes) return EIO;
        bytes().set(file.bytes ? file.bytes.subarray(position, position + delivered) : [], destination);
        opened.position += delivered;
        view().setUint16(deliveredPointer, delivered, true);
        return 0;
      },
      close(handle) {
        return open.delete(handle) ? 0 : EBADF;
      },
      terminate(code) {
        open.clear();
        end(code);
      },
    };
  }
}
