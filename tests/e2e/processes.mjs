// Processor use of a program and every process below it (its web and network processes), read
// from /proc as clock ticks, so that the machine's load does not count in it.
import { readFileSync, readdirSync } from 'node:fs';
import { sleep } from './webdriver.mjs';

const TICKS_PER_SECOND = 100;

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  // Fields 4 (parent), 14 and 15 (user and system time) of proc(5), counted from the state.
  return { name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), parent: Number(fields[1]),
    ticks: Number(fields[11]) + Number(fields[12]) };
}

// The process `root` and every process below it.
export function processTree(root) {
  const all = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      all.set(Number(entry), stat(entry));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; ++i) {
    for (const [pid, { parent }] of all) if (parent === tree[i]) tree.push(pid);
  }
  return tree;
}

// Processor use of the tree over `ms`, as a fraction of one core, with each process's share.
export async function processorUse(root, ms) {
  const pids = processTree(root);
  const read = () => pids.map((pid) => {
    try {
      return stat(pid);
    } catch {
      return undefined;
    }
  });
  const first = read();
  await sleep(ms);
  const last = read();
  // A process that ended meanwhile took its ticks with it; it is left out.
  const shares = last.flatMap((s, i) => (s && first[i]
    ? [{ name: s.name, use: (s.ticks - first[i].ticks) / TICKS_PER_SECOND / (ms / 1000) }] : []));
  return { total: shares.reduce((sum, s) => sum + s.use, 0), shares };
}
