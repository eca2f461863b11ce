// The X display's own picture (through the x_grab helper): its pixels, a region's count of pixels
// that differ from a colour, and a PNG copy to look at.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const grabber = process.env.TARNWICK_X_GRAB;

export function grabScreen() {
  const ppm = execFileSync(grabber, { maxBuffer: 64 * 1024 * 1024 });
  const header = ppm.subarray(0, 64).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error('x_grab did not write a PPM image');
  const width = Number(header[1]);
  const height = Number(header[2]);
  return { width, height, rgb: ppm.subarray(header[0].length) };
}

export function pixel(screen, x, y) {
  const at = (y * screen.width + x) * 3;
  return [screen.rgb[at], screen.rgb[at + 1], screen.rgb[at + 2]];
}

// The share of pixels of the rectangle whose colour is not `colour` (text, borders: anything drawn).
export function drawnShare(screen, { x, y, width, height }, colour) {
  let drawn = 0;
  for (let row = y; row < y + height; ++row) {
    for (let col = x; col < x + width; ++col) {
      const [r, g, b] = pixel(screen, col, row);
      if (Math.abs(r - colour[0]) + Math.abs(g - colour[1]) + Math.abs(b - colour[2]) > 24) drawn += 1;
    }
  }
  return drawn / (width * height);
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

export function savePng(screen, file) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(screen.width, 0);
  ihdr.writeUInt32BE(screen.height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((screen.width * 3 + 1) * screen.height);
  for (let y = 0; y < screen.height; ++y) {
    screen.rgb.copy(rows, y * (screen.width * 3 + 1) + 1, y * screen.width * 3, (y + 1) * screen.width * 3);
  }
  writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0)),
  ]));
}

// The share of the rectangle's pixel rows that hold ink: at least two pixels for which `inked`
// holds. Lines of text ink most rows whatever the font, a blank area none.
export function inkedRowShare(screen, { x, y, width, height }, inked) {
  let rows = 0;
  for (let row = y; row < y + height; ++row) {
    let ink = 0;
    for (let col = x; col < x + width && ink < 2; ++col) if (inked(pixel(screen, col, row))) ink += 1;
    if (ink >= 2) rows += 1;
  }
  return rows / height;
}

// Grabs the screen again and again until `painted(screen)` holds, and answers the last grab
// and what `painted` gave for it; after `timeout` ms the last grab stands, whatever it shows.
export async function grabUntil(painted, timeout = 20000, interval = 100) {
  const end = Date.now() + timeout;
  for (;;) {
    const screen = grabScreen();
    const value = painted(screen);
    if (value || Date.now() > end) return { screen, value };
    await new Promise((r) => setTimeout(r, interval));
  }
}
