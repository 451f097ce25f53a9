// Short forms of GPU and CPU model names for labels.

const WORD = (w: string) => new RegExp(`(?<![A-Za-z0-9_])${w}(?![A-Za-z0-9_])`, 'gi');

function squash(text: string, original: string): string {
  const out = text.replace(/\s+/g, ' ').trim();
  return out === '' ? original : out;
}

function cut(text: string, max: number): string {
  return text.length > max ? `${text.slice(0, max - 1)}…` : text;
}

export function shortGpuName(model: string): string {
  if (model === '') return 'detecting…';
  let s = model;
  for (const w of ['NVIDIA', 'AMD', 'Intel', 'GeForce', 'Radeon', 'Arc']) s = s.replace(WORD(w), '');
  return cut(squash(s, model), 18);
}

export function shortCpuName(model: string): string {
  if (model === '' || model === '(unknown)') return 'cpu';
  let s = model;
  s = s.replace(/\s+(?<![A-Za-z0-9_])\d+-Core(?![A-Za-z0-9_])\s+(?<![A-Za-z0-9_])Processor(?![A-Za-z0-9_])/gi, '');
  s = s.replace(/\s*(?<![A-Za-z0-9_])Processor(?![A-Za-z0-9_])/gi, '');
  s = s.replace(/@.*$/s, '');
  s = s.replace(WORD('AMD'), '').replace(WORD('Intel'), '');
  s = s.replace(/\(R\)|\(TM\)/gi, '');
  s = s.replace(/(?<![A-Za-z0-9_])Core\s+(i\d)/gi, '$1');
  return cut(squash(s, model), 20);
}
