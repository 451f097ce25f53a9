import { memo, useMemo } from 'react';
import { parseBlock, splitBlocks } from './chatText';
import type { Span } from './chatText';

function Spans({ spans }: { spans: Span[] }) {
  return spans.map((span, i) => (span.bold ? <strong key={i}>{span.text}</strong> : span.text));
}

// One block; unchanged blocks of a growing answer are not drawn again.
const ChatBlock = memo(function ChatBlock({ text }: { text: string }) {
  const block = parseBlock(text);
  if (block.kind === 'ul') {
    return (
      <ul className="vyk-chat__ul">
        {block.items.map((item, i) => (
          <li key={i}>
            <Spans spans={item} />
          </li>
        ))}
      </ul>
    );
  }
  return (
    <p className="vyk-chat__p">
      <Spans spans={block.spans} />
    </p>
  );
});

export function ChatText({ text }: { text: string }) {
  const blocks = useMemo(() => splitBlocks(text), [text]);
  return blocks.map((block, i) => <ChatBlock key={i} text={block} />);
}
