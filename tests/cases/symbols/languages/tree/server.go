package server

type Config struct {
}

func (s *Server) Start() error {
	return nil
}
type Straße struct{}
