// The report preview's text cut into blocks of whole lines, so that the engine
// can lay out (and skip) each on its own.

export const BLOCK_CHARS = 16 * 1024;

// Blocks of about `size` characters, each ending after a line break (the last
// one where the text ends), with the count of lines each holds.
export function blocksOf(text, size = BLOCK_CHARS) {
  const blocks = [];
  let start = 0;
  while (start < text.length) {
    const cut = text.indexOf("\n", Math.min(start + size, text.length) - 1);
    const end = cut === -1 ? text.length : cut + 1;
    let lines = 1;
    for (let at = text.indexOf("\n", start); at !== -1 && at < end - 1; at = text.indexOf("\n", at + 1)) {
      lines += 1;
    }
    blocks.push({ text: text.slice(start, end), lines });
    start = end;
  }
  return blocks;
}

// The end of the run of blocks from `from` that holds at least `chars`
// characters (or all that are left).
export function blocksUpTo(blocks, from, chars) {
  let end = from;
  for (let sum = 0; end < blocks.length && sum < chars; end += 1) sum += blocks[end].text.length;
  return end;
}
