# Accounts
class Account < Base

  def balance
    0
  end

  def self.build(x)
  end

  def self.parse(y)
  end
  # Total
  def total
  end

  def _cache
  end

  def valid?
  end

  def name=(v)
  end

  def name
  end
end

module Api::V1
end
