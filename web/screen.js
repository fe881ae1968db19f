// The VGA screen on the canvas: in mode 13h each of the 320 x 200 frame bytes is a DAC
// register, its 6-bit components shown as 8 bits the way vgaview-snap writes its PNG palette;
// in any other mode, black.
// The video mode whose frame the canvas shows.
const mode13h = 0x13;
const width = 320;
const height = 200;

const eightBits = (component) => (component << 2) | (component >> 4);

export function drawScreen(canvas, vga) {
  const context = canvas.getContext('2d');
  const image = context.createImageData(width, height);
  const pixels = image.data;
  if (vga && vga.mode === mode13h) {
    for (let i = 0; i < width * height; ++i) {
      const register = vga.frame[i] * 3;
      pixels[i * 4] = eightBits(vga.dac[register]);
      pixels[i * 4 + 1] = eightBits(vga.dac[register + 1]);
      pixels[i * 4 + 2] = eightBits(vga.dac[register + 2]);
    }
  }
  for (let i = 3; i < pixels.length; i += 4) pixels[i] = 255;
  context.putImageData(image, 0, 0);
}
