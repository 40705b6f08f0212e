// The three shared control classes that screens place in a style element of
// their own, next to the utility classes of the stylesheet. They sit in the
// stylesheet's components layer, below its utilities: a style outside every
// layer would beat any layered one, and a colour class on a control (the
// online switch's green and red, a cancel button's red) would never show.
export const sharedControlStyles = `
@layer components {
  .field {
    width: 100%;
    height: 42px;
    border-radius: 10px;
    border: 1px solid var(--line);
    background: var(--bg);
    color: var(--text);
    padding: 0 12px;
  }
  .btn-primary {
    height: 42px;
    padding: 0 18px;
    border-radius: 10px;
    border: none;
    background: var(--primary);
    color: var(--primary-text);
    font-weight: 600;
  }
  .btn-ghost {
    height: 36px;
    padding: 0 12px;
    border-radius: 8px;
    border: 1px solid var(--line);
    background: transparent;
    color: var(--text);
  }
}
`;
