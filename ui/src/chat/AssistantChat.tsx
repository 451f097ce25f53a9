// The dashboard's right-hand column: an assistant that answers questions
// about this rig, its answer streaming in over the command's channel. The
// conversation lives only while the column is mounted.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { FormEvent, KeyboardEvent } from 'react';
import { getHistoryDaily, vitalsChat, vitalsChatQuota } from '../lib/commands';
import type { VitalsChatEvent } from '../lib/commands';
import { pageEnv } from '../lib/env';
import type { Json, SystemSnapshot, ThermalStatus } from '../lib/types';
import { ChatText } from './ChatText';
import { frameBatch } from './frameBatch';
import { buildVitals, historyFigures } from './vitals';
import type { HistoryFigures } from './vitals';

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
}

export const STARTER_QUESTIONS = ['Are my temps healthy?', "What's limiting my performance?", 'Is my PC due a service?'];
export const DEMO_ANSWER =
  'Your GPU is sitting at 32°C with a 74°C session peak — that peak is a game doing what a game does, and 32°C idle is a healthy card.';
export const REJECTED_ANSWER = 'The assistant is having a moment. Try again shortly.';

// The list follows a growing answer only while the user is this close to its bottom.
const FOLLOW_BOTTOM_PX = 120;

export interface AssistantChatProps {
  health: SystemSnapshot | null;
  thermal: ThermalStatus | null;
  serviceHours: number;
  serviceThreshold: number | null;
  demo?: boolean;
}

// An event applied to the answer being written; null when it changes nothing.
export function applyChatEvent(answer: string, event: VitalsChatEvent | null | undefined): string | null {
  if (!event || typeof event !== 'object') return null;
  if (event.type === 'delta') return typeof event.text === 'string' && event.text !== '' ? answer + event.text : null;
  if (event.type === 'error') return answer === '' && typeof event.message === 'string' ? event.message : null;
  return null;
}

export function AssistantSoonPanel() {
  return (
    <aside className="vyk-chat vyk-chat--soon" aria-label="PC assistant — coming soon">
      <div className="vyk-chat__head">
        <span className="vyk-eyebrow">ASK ABOUT YOUR PC</span>
        <span className="vyk-chat__quota vyk-mono">SOON</span>
      </div>
      <div className="vyk-chat__soon-body">
        <p className="vyk-chat__soon-copy">
          An assistant that reads this machine's live temperatures, usage, clocks and storage — and tells you straight
          what they mean.
        </p>
        <div className="vyk-chat__soon-samples" aria-hidden="true">
          {STARTER_QUESTIONS.map((q) => (
            <div key={q} className="vyk-chat__soon-sample">
              {q}
            </div>
          ))}
        </div>
      </div>
      <div className="vyk-chat__soon-foot">
        <button type="button" className="vyk-chat__soon-cta" disabled>
          COMING SOON
        </button>
      </div>
    </aside>
  );
}

const Message = memo(function Message({ role, content }: ChatMessage) {
  return (
    <div className={`vyk-chat__msg vyk-chat__msg--${role}`}>
      {role === 'assistant' && content === '' ? (
        <span className="vyk-chat__typing" aria-label="Thinking">
          <i />
          <i />
          <i />
        </span>
      ) : (
        <ChatText text={content} />
      )}
    </div>
  );
});

function isReady(readiness: Json | undefined): boolean {
  if (readiness === undefined || readiness === null) return false;
  return !(typeof readiness === 'object' && !Array.isArray(readiness) && readiness.assistantReady === false);
}

export function AssistantChat({ health, thermal, serviceHours, serviceThreshold, demo = pageEnv.demo }: AssistantChatProps) {
  const [readiness, setReadiness] = useState<Json | undefined>(demo ? { assistantReady: true } : undefined);
  const [figures, setFigures] = useState<HistoryFigures | null>(null);
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [composer, setComposer] = useState('');
  const [answering, setAnswering] = useState(false);

  // The conversation as it stands, updated by every event at once; the
  // screen catches up once per frame.
  const live = useRef<ChatMessage[]>([]);
  const busy = useRef(false);
  const mounted = useRef(true);
  const listRef = useRef<HTMLDivElement>(null);
  const batch = useMemo(() => frameBatch(() => setMessages(live.current)), []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      batch.cancel();
    };
  }, [batch]);

  // Readiness and the 30-day figures are asked for once per mount.
  useEffect(() => {
    if (demo) return;
    vitalsChatQuota().then(
      (answer) => mounted.current && setReadiness(answer as Json),
      () => {},
    );
    getHistoryDaily(30).then(
      (answer) => mounted.current && setFigures(historyFigures(answer)),
      () => {},
    );
  }, [demo]);

  const vitals = useMemo(
    () => buildVitals({ health, thermal, serviceHours, serviceThreshold, figures }),
    [health, thermal, serviceHours, serviceThreshold, figures],
  );

  useLayoutEffect(() => {
    const list = listRef.current;
    if (list && list.scrollHeight - list.scrollTop - list.clientHeight < FOLLOW_BOTTOM_PX) {
      list.scrollTop = list.scrollHeight;
    }
  }, [messages]);

  const setAnswer = (content: string) => {
    const list = live.current;
    live.current = [...list.slice(0, -1), { role: 'assistant', content }];
  };

  const onEvent = (event: VitalsChatEvent) => {
    if (!mounted.current) return;
    const last = live.current[live.current.length - 1];
    if (!last || last.role !== 'assistant') return;
    const next = applyChatEvent(last.content, event);
    if (next === null) return;
    setAnswer(next);
    batch.schedule();
  };

  const send = (raw: string) => {
    const text = raw.trim();
    if (text === '' || busy.current) return;
    const history: ChatMessage[] = [...live.current, { role: 'user', content: text }];
    live.current = [...history, { role: 'assistant', content: '' }];
    setMessages(live.current);
    setComposer('');
    busy.current = true;
    setAnswering(true);
    const finish = () => {
      busy.current = false;
      if (!mounted.current) return;
      batch.cancel();
      setMessages(live.current);
      setAnswering(false);
    };
    if (demo) {
      setAnswer(DEMO_ANSWER);
      finish();
      return;
    }
    vitalsChat(history as unknown as Json[], vitals, onEvent).then(finish, () => {
      if (mounted.current) {
        const last = live.current[live.current.length - 1];
        if (last && last.role === 'assistant' && last.content === '') setAnswer(REJECTED_ANSWER);
      }
      finish();
    });
  };

  if (!isReady(readiness)) return <AssistantSoonPanel />;

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    send(composer);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    send(composer);
  };

  return (
    <aside className="vyk-chat" aria-label="PC assistant">
      <div className="vyk-chat__head">
        <span className="vyk-eyebrow">ASK ABOUT YOUR PC</span>
      </div>
      <div className="vyk-chat__list" ref={listRef}>
        {messages.length === 0 && (
          <div className="vyk-chat__empty">
            <p className="vyk-chat__empty-copy">
              I can see this machine's live temperatures, usage, clocks and storage. Ask me anything about them.
            </p>
            <div className="vyk-chat__starters">
              {STARTER_QUESTIONS.map((q) => (
                <button key={q} type="button" className="vyk-chat__starter" onClick={() => send(q)}>
                  {q}
                </button>
              ))}
            </div>
          </div>
        )}
        {messages.map((m, i) => (
          <Message key={i} role={m.role} content={m.content} />
        ))}
      </div>
      <form className="vyk-chat__composer" onSubmit={onSubmit}>
        <textarea
          className="vyk-chat__input"
          rows={2}
          placeholder="Is 78°C too hot?"
          value={composer}
          disabled={answering}
          onChange={(e) => setComposer(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <button
          type="submit"
          className="vyk-chat__send"
          aria-label="Send"
          disabled={answering || composer.trim() === ''}
        >
          {answering ? '…' : '→'}
        </button>
      </form>
    </aside>
  );
}
