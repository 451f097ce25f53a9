// The small markup of chat messages: paragraphs, bullet lists and bold spans.
// Nothing else is recognised and nothing is ever taken as HTML.

export type Span = { bold: boolean; text: string };
export type Block = { kind: 'p'; spans: Span[] } | { kind: 'ul'; items: Span[][] };

const LIST_LINE = /^\s*[-*]\s+/;
const BOLD = /\*\*([^\n]+?)\*\*/g;

// Plain and bold pieces of one paragraph or item: every shortest span that
// opens and closes with two asterisks around at least one character and no
// line feed is bold, without its asterisks.
export function spans(text: string): Span[] {
  const out: Span[] = [];
  let last = 0;
  for (const match of text.matchAll(BOLD)) {
    const start = match.index ?? 0;
    if (start > last) out.push({ bold: false, text: text.slice(last, start) });
    out.push({ bold: true, text: match[1] });
    last = start + match[0].length;
  }
  if (last < text.length || out.length === 0) out.push({ bold: false, text: text.slice(last) });
  return out;
}

// One block of text (no run of two line feeds inside): a bullet list when
// every line carries a list marker, else a paragraph holding the block as is.
export function parseBlock(block: string): Block {
  const lines = block.split('\n');
  if (lines.every((line) => LIST_LINE.test(line))) {
    return { kind: 'ul', items: lines.map((line) => spans(line.replace(LIST_LINE, ''))) };
  }
  return { kind: 'p', spans: spans(block) };
}

// Blocks of a message: the text split at every run of two or more line feeds.
export function splitBlocks(text: string): string[] {
  return text.split(/\n{2,}/);
}
