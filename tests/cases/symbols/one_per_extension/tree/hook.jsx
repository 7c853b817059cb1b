export const useThing = () => {
  return 1;
};
