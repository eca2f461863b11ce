'use strict';
// Debounce calls and keep the last arguments.
import { readFile } from 'node:fs/promises';

export function debounce(fn, wait = 250) {
  let timer = null;
  let lastArgs = [];
  return function debounced(...args) {
    lastArgs = args;
    clearTimeout(timer);
    timer = setTimeout(() => fn.apply(this, lastArgs), wait);
  };
}

class Cache extends Map {
  #limit;
  constructor(limit = 50) {
    super();
    this.#limit = limit;
  }
  get size_text() { return `${this.size} of ${this.#limit}`; }
  set(key, value) {
    if (this.size >= this.#limit) this.delete(this.keys().next().value);
    return super.set(key, value);
  }
}

const re = /^(\d{4})-(\d{2})-(\d{2})$/g;
const obj = { a: 1, 'b-c': [2, 3.5e-1, 0xff, 10n], d: null, e: undefined, f: !true };

async function load(path) {
  try {
    const text = await readFile(path, { encoding: 'utf8' });
    return JSON.parse(text);
  } catch (err) {
    console.error(`failed: ${err?.message ?? err}`);
    return null;
  } finally {
    /* nothing */
  }
}

export default { debounce, Cache, load, re, obj };
