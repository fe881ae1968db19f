// The page's file system, held in memory, and the MS-DOS file services over it. A chosen or
// dropped file is kept under its own name as a writable copy, as on a local disk. Only the
// bytes of a file that the viewer can load are read into the page; a larger one is known by
// its size alone.

// The viewer refuses every file larger than its buffer, after measuring it.
export const largestLoaded = 64000;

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

export class FileSystem {
  #files = new Map();

  // Keeps file under its name, in place of any file of that name before.
  async add(file) {
    const bytes = file.size <= largestLoaded ? new Uint8Array(await file.arrayBuffer()) : null;
    this.#files.set(file.name, { size: file.size, bytes });
  }

  // The services for one run, on the module's memory; terminate() closes the files that the
  // run left open and ends it through end(code).
  services(memory, end) {
    const files = this.#files;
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
        const file = files.get(name);
        if (!file) return ENOENT;
        const handle = nextHandle++;
        open.set(handle, { file, position: 0 });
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
