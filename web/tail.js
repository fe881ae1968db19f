// The command tail that MS-DOS gives the viewer for a file's name, formed as the hosted build
// forms it: a blank, the name's bytes, a carriage return, at most 126 characters.

const blank = 0x20;
const carriageReturn = 0x0d;
const tailCapacity = 126;

// The bytes of the program segment prefix from this offset on: the tail's length, the tail,
// its carriage return.
export const tailOffset = 0x80;

export function commandTail(name) {
  const nameBytes = new TextEncoder().encode(name);
  let tail;
  // Cut at its carriage return, the name would open another file: the tail is made full of
  // blanks instead, a name longer than any that fits.
  if (nameBytes.includes(carriageReturn)) tail = new Uint8Array(tailCapacity).fill(blank);
  else tail = Uint8Array.of(blank, ...nameBytes).subarray(0, tailCapacity);
  return Uint8Array.of(tail.length, ...tail, carriageReturn);
}
